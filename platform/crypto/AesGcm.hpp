#pragma once

// AES-256-GCM sealed boxes (256-bit key, 96-bit nonce, 128-bit tag) over
// OpenSSL's EVP_aes_256_gcm, in the same combined form as ChaChaPoly:
// nonce (12) ‖ ciphertext ‖ tag (16). Every seal without a given nonce takes
// 12 fresh bytes from randomBytes(). Stateless: any thread.
//
//   const Bytes stored = AesGcm::seal(plaintext, key, std::nullopt, header).combined();
//   const Bytes back = AesGcm::open(AesGcm::SealedBox::fromCombined(stored), key, header);

#include "platform/crypto/ChaChaPoly.hpp"

namespace platform::crypto {

struct AesGcm {
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;

    using SealedBox = ChaChaPoly::SealedBox;

    // Throws InvalidSealedBox for a key that is not 32 bytes or a nonce that is not 12.
    static SealedBox seal(ByteView plaintext, const SymmetricKey& key, std::optional<Bytes> nonce = std::nullopt,
                          ByteView authenticatedData = {});
    // The plaintext; throws AuthenticationFailure when the tag does not verify.
    static Bytes open(const SealedBox& box, const SymmetricKey& key, ByteView authenticatedData = {});
    // The same for the combined form read in place (nothing copied out of it);
    // throws InvalidSealedBox for fewer than 28 bytes.
    static Bytes openCombined(ByteView combined, const SymmetricKey& key, ByteView authenticatedData = {});
};

} // namespace platform::crypto
