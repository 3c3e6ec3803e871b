#pragma once

// X25519 key agreement (RFC 7748) over OpenSSL's EVP_PKEY_X25519: 32-byte
// private and public keys, a 32-byte shared secret. Stateless: any thread.
//
//   const auto mine = X25519PrivateKey::generate();
//   send(mine.publicKey());
//   const Bytes secret = mine.sharedSecret(theirPublicKey);

#include "platform/crypto/Crypto.hpp"

namespace platform::crypto {

class X25519PrivateKey {
public:
    static constexpr std::size_t kKeySize = 32;

    // A fresh key from the system's random source.
    static X25519PrivateKey generate();
    // Throws CryptoError unless the bytes are 32.
    explicit X25519PrivateKey(ByteView rawRepresentation);

    Bytes publicKey() const;
    // The shared secret with the peer's 32-byte public key. Throws
    // CryptoError for a key of another length or one of low order (an
    // all-zero secret), which would give no shared secret at all.
    Bytes sharedSecret(ByteView peerPublicKey) const;

private:
    SymmetricKey raw_;
};

} // namespace platform::crypto
