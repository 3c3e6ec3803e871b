/*
 * Seals and opens AES-256-GCM boxes by checking the sizes and handing the work to the shared AEAD
 * calls. The box type is the one ChaChaPoly defines, so joining and splitting the combined form
 * happens there. A box can be opened from its separate fields or directly from the combined bytes.
 */
#include "platform/crypto/AesGcm.hpp"

#include "platform/crypto/AeadCipher.hpp"

#include <openssl/evp.h>

namespace platform::crypto {

namespace {

void checkGcmSizes(const SymmetricKey& key, ByteView nonce) {
    if (key.bytes().size() != AesGcm::kKeySize) throw InvalidSealedBox("AES-256-GCM needs a 256-bit key.");
    if (nonce.size() != AesGcm::kNonceSize) throw InvalidSealedBox("AES-256-GCM needs a 96-bit nonce.");
}

// The cipher fetched from the provider once: the static EVP_aes_256_gcm()
// makes every context set-up look the implementation up again by name.
// Kept for the life of the process.
const EVP_CIPHER* aes256Gcm() {
    // Initialisation of a function-local static runs once even with several threads arriving
    // together. If the fetch fails, the built-in cipher object is used instead.
    static const EVP_CIPHER* const fetched = [] {
        const EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
        return cipher ? cipher : EVP_aes_256_gcm();
    }();
    return fetched;
}

} // namespace

AesGcm::SealedBox AesGcm::seal(ByteView plaintext, const SymmetricKey& key, std::optional<Bytes> nonce, ByteView authenticatedData) {
    // A caller that passes a nonce must not use it twice with the same key: GCM then loses both
    // secrecy and authenticity. The size check comes afterwards, so it covers given and random
    // nonces alike.
    SealedBox box{nonce ? std::move(*nonce) : randomBytes(kNonceSize), {}, {}};
    checkGcmSizes(key, box.nonce);
    box.ciphertext = detail::aeadSeal(aes256Gcm(), key.bytes(), box.nonce, plaintext, authenticatedData, box.tag);
    return box;
}

Bytes AesGcm::open(const SealedBox& box, const SymmetricKey& key, ByteView authenticatedData) {
    checkGcmSizes(key, box.nonce);
    if (box.tag.size() != kTagSize) throw InvalidSealedBox("AES-256-GCM needs a 128-bit tag.");
    return detail::aeadOpen(aes256Gcm(), key.bytes(), box.nonce, box.ciphertext, box.tag, authenticatedData);
}

Bytes AesGcm::openCombined(ByteView combined, const SymmetricKey& key, ByteView authenticatedData) {
    if (combined.size() < kNonceSize + kTagSize) {
        throw InvalidSealedBox("A sealed box holds at least 28 bytes, found " + std::to_string(combined.size()) + ".");
    }
    const auto nonce = combined.first(kNonceSize);
    checkGcmSizes(key, nonce);
    // The length check above keeps this subtraction from wrapping. For 40 bytes the nonce is 0 to
    // 11, the ciphertext 12 to 23 and the tag 24 to 39; exactly 28 bytes mean an empty ciphertext.
    return detail::aeadOpen(aes256Gcm(), key.bytes(), nonce, combined.subspan(kNonceSize, combined.size() - kNonceSize - kTagSize),
                            combined.last(kTagSize), authenticatedData);
}

} // namespace platform::crypto
