#include "platform/crypto/Ed25519.hpp"

#include <openssl/evp.h>

namespace platform::crypto {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, KeyFree>;
using ContextPointer = std::unique_ptr<EVP_MD_CTX, ContextFree>;

KeyPointer privateKey(ByteView raw) {
    KeyPointer key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    if (!key) throw CryptoError("OpenSSL failed: Ed25519 private key");
    return key;
}

} // namespace

Ed25519PrivateKey Ed25519PrivateKey::generate() { return Ed25519PrivateKey(SymmetricKey(randomBytes(kRawSize))); }

Ed25519PrivateKey Ed25519PrivateKey::fromRaw(ByteView raw) {
    if (raw.size() != kRawSize) {
        throw CryptoError("An Ed25519 private key has 32 bytes, not " + std::to_string(raw.size()));
    }
    return Ed25519PrivateKey(SymmetricKey(Bytes(raw.begin(), raw.end())));
}

Bytes Ed25519PrivateKey::publicKeyRaw() const {
    const KeyPointer key = privateKey(raw_.bytes());
    Bytes out(kRawSize);
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 || length != kRawSize) {
        throw CryptoError("OpenSSL failed: Ed25519 public key");
    }
    return out;
}

Bytes Ed25519PrivateKey::sign(ByteView message) const {
    const KeyPointer key = privateKey(raw_.bytes());
    const ContextPointer context(EVP_MD_CTX_new());
    Bytes signature(kSignatureSize);
    std::size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
        length != kSignatureSize) {
        throw CryptoError("OpenSSL failed: Ed25519 signature");
    }
    return signature;
}

bool Ed25519PrivateKey::verify(ByteView publicKeyRaw, ByteView message, ByteView signature) {
    if (publicKeyRaw.size() != kRawSize || signature.size() != kSignatureSize) return false;
    const KeyPointer key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKeyRaw.data(), publicKeyRaw.size()));
    const ContextPointer context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace platform::crypto
