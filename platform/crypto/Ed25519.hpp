#pragma once

// Ed25519 signatures (RFC 8032) over OpenSSL, in place of CryptoKit's
// Curve25519.Signing: keys in their raw 32-byte forms, 64-byte signatures.
//
//   const auto key = Ed25519PrivateKey::generate();
//   const Bytes signature = key.sign(message);
//   bool valid = Ed25519PrivateKey::verify(key.publicKeyRaw(), message, signature);

#include "platform/crypto/Crypto.hpp"

namespace platform::crypto {

class Ed25519PrivateKey {
public:
    static constexpr std::size_t kRawSize = 32;
    static constexpr std::size_t kSignatureSize = 64;

    // A new random key.
    static Ed25519PrivateKey generate();
    // The key of a raw 32-byte form; throws CryptoError for any other length.
    static Ed25519PrivateKey fromRaw(ByteView raw);

    // The raw form is secret: copies wipe their bytes when destroyed.
    const SymmetricKey& rawRepresentation() const { return raw_; }
    Bytes publicKeyRaw() const;
    Bytes sign(ByteView message) const;

    // Whether signature is a valid signature of message by the public key;
    // false for malformed keys or signatures.
    [[nodiscard]] static bool verify(ByteView publicKeyRaw, ByteView message, ByteView signature);

private:
    explicit Ed25519PrivateKey(SymmetricKey raw) : raw_(std::move(raw)) {}
    SymmetricKey raw_;
};

} // namespace platform::crypto
