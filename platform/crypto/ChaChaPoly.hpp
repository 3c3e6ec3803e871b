#pragma once

// ChaCha20-Poly1305 sealed boxes (the IETF construction of RFC 8439: 256-bit
// key, 96-bit nonce, 128-bit tag) over OpenSSL's EVP_chacha20_poly1305.
//
// A sealed box's combined form is nonce (12 bytes), ciphertext (as long as
// the plaintext), tag (16 bytes); anything shorter than 28 bytes is no box.
// Every seal without a given nonce takes 12 fresh bytes from randomBytes().
// Stateless: any thread.
//
//   const Bytes stored = ChaChaPoly::seal(plaintext, key).combined();
//   const Bytes back = ChaChaPoly::open(ChaChaPoly::SealedBox::fromCombined(stored), key);

#include "platform/crypto/Crypto.hpp"

#include <optional>

namespace platform::crypto {

// The tag did not verify: wrong key, or changed bytes.
class AuthenticationFailure : public CryptoError {
public:
    AuthenticationFailure() : CryptoError("The sealed box did not authenticate.") {}
};

// Not a sealed box: too short, or a key or nonce of the wrong length.
class InvalidSealedBox : public CryptoError {
public:
    using CryptoError::CryptoError;
};

struct ChaChaPoly {
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;

    struct SealedBox {
        Bytes nonce;
        Bytes ciphertext;
        Bytes tag;

        Bytes combined() const;
        // Throws InvalidSealedBox for fewer than 28 bytes.
        static SealedBox fromCombined(ByteView combined);
    };

    // Throws InvalidSealedBox for a key that is not 32 bytes or a nonce that
    // is not 12.
    static SealedBox seal(ByteView plaintext, const SymmetricKey& key, std::optional<Bytes> nonce = std::nullopt,
                          ByteView authenticatedData = {});
    // The plaintext; throws AuthenticationFailure when the tag does not verify.
    static Bytes open(const SealedBox& box, const SymmetricKey& key, ByteView authenticatedData = {});
};

} // namespace platform::crypto
