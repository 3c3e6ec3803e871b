#include "platform/crypto/X25519.hpp"

#include <openssl/evp.h>

#include <memory>

namespace platform::crypto {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

void checkX25519(int result, const char* what) {
    if (result != 1) throw CryptoError(std::string("OpenSSL failed: ") + what);
}

PKey x25519Key(ByteView raw) {
    PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()), &EVP_PKEY_free);
    if (!key) throw CryptoError("OpenSSL failed: X25519 private key");
    return key;
}

} // namespace

X25519PrivateKey::X25519PrivateKey(ByteView rawRepresentation) : raw_(Bytes(rawRepresentation.begin(), rawRepresentation.end())) {
    if (rawRepresentation.size() != kKeySize) throw CryptoError("An X25519 private key has 32 bytes.");
}

X25519PrivateKey X25519PrivateKey::generate() {
    Bytes raw = randomBytes(kKeySize);
    X25519PrivateKey key(raw);
    wipe(raw.data(), raw.size());
    return key;
}

Bytes X25519PrivateKey::publicKey() const {
    const auto key = x25519Key(raw_.bytes());
    Bytes result(kKeySize);
    std::size_t length = result.size();
    checkX25519(EVP_PKEY_get_raw_public_key(key.get(), result.data(), &length), "X25519 public key");
    return result;
}

Bytes X25519PrivateKey::sharedSecret(ByteView peerPublicKey) const {
    if (peerPublicKey.size() != kKeySize) throw CryptoError("An X25519 public key has 32 bytes.");
    const auto key = x25519Key(raw_.bytes());
    PKey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(), peerPublicKey.size()), &EVP_PKEY_free);
    if (!peer) throw CryptoError("OpenSSL failed: X25519 public key");
    PKeyContext context(EVP_PKEY_CTX_new(key.get(), nullptr), &EVP_PKEY_CTX_free);
    if (!context) throw CryptoError("OpenSSL failed: X25519 context");
    checkX25519(EVP_PKEY_derive_init(context.get()), "X25519 derive init");
    checkX25519(EVP_PKEY_derive_set_peer(context.get(), peer.get()), "X25519 peer");
    Bytes secret(kKeySize);
    std::size_t length = secret.size();
    // OpenSSL refuses a low-order point (all-zero result) here.
    if (EVP_PKEY_derive(context.get(), secret.data(), &length) != 1 || length != kKeySize) {
        throw CryptoError("X25519 gave no shared secret.");
    }
    return secret;
}

} // namespace platform::crypto
