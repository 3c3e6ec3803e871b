#pragma once

// ECDSA over NIST P-521 with SHA-512 as the message hash, over OpenSSL, in
// place of CryptoKit's P521.Signing. Keys and signatures in their raw forms:
// a public key is the point's x and y as 66-byte big-endian numbers (132
// bytes, no format prefix); a signature is r and s the same way (132 bytes).
//
//   const auto key = P521PrivateKey::generate();
//   const Bytes signature = key.sign(message);
//   bool valid = P521PublicKey::fromRaw(key.publicKeyRaw()).isValidSignature(signature, message);

#include "platform/crypto/Crypto.hpp"

namespace platform::crypto {

class P521PublicKey {
public:
    static constexpr std::size_t kRawSize = 132;

    // Throws CryptoError for a form of another length or a point not on the curve.
    static P521PublicKey fromRaw(ByteView raw);

    // Whether `signature` (raw r||s) signs `message` (hashed with SHA-512).
    // Throws CryptoError when the signature is not 132 bytes.
    bool isValidSignature(ByteView signature, ByteView message) const;

private:
    explicit P521PublicKey(Bytes raw) : raw_(std::move(raw)) {}
    Bytes raw_;
};

// A private key, for signing (the tests' asset signing, tools).
class P521PrivateKey {
public:
    static P521PrivateKey generate();

    Bytes publicKeyRaw() const;
    // The raw r||s signature of `message` hashed with SHA-512.
    Bytes sign(ByteView message) const;

    ~P521PrivateKey();
    P521PrivateKey(P521PrivateKey&&) noexcept;
    P521PrivateKey& operator=(P521PrivateKey&&) noexcept;

private:
    struct State;
    explicit P521PrivateKey(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform::crypto
