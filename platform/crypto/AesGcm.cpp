#include "platform/crypto/AesGcm.hpp"

#include "platform/crypto/AeadCipher.hpp"

#include <openssl/evp.h>

namespace platform::crypto {

namespace {

void checkGcmSizes(const SymmetricKey& key, ByteView nonce) {
    if (key.bytes().size() != AesGcm::kKeySize) throw InvalidSealedBox("AES-256-GCM needs a 256-bit key.");
    if (nonce.size() != AesGcm::kNonceSize) throw InvalidSealedBox("AES-256-GCM needs a 96-bit nonce.");
}

} // namespace

AesGcm::SealedBox AesGcm::seal(ByteView plaintext, const SymmetricKey& key, std::optional<Bytes> nonce, ByteView authenticatedData) {
    SealedBox box{nonce ? std::move(*nonce) : randomBytes(kNonceSize), {}, {}};
    checkGcmSizes(key, box.nonce);
    box.ciphertext = detail::aeadSeal(EVP_aes_256_gcm(), key.bytes(), box.nonce, plaintext, authenticatedData, box.tag);
    return box;
}

Bytes AesGcm::open(const SealedBox& box, const SymmetricKey& key, ByteView authenticatedData) {
    checkGcmSizes(key, box.nonce);
    if (box.tag.size() != kTagSize) throw InvalidSealedBox("AES-256-GCM needs a 128-bit tag.");
    return detail::aeadOpen(EVP_aes_256_gcm(), key.bytes(), box.nonce, box.ciphertext, box.tag, authenticatedData);
}

} // namespace platform::crypto
