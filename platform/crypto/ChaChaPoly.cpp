/*
 * Seals and opens ChaCha20-Poly1305 boxes and converts a box to and from one run of bytes. Sealing
 * picks or takes a nonce, checks the sizes, and lets the shared AEAD call produce ciphertext and
 * tag; opening checks the same sizes plus the tag before decrypting.
 */
#include "platform/crypto/ChaChaPoly.hpp"

#include "platform/crypto/AeadCipher.hpp"

#include <openssl/evp.h>

namespace platform::crypto {

namespace {

void checkChaChaSizes(const SymmetricKey& key, ByteView nonce) {
    if (key.bytes().size() != ChaChaPoly::kKeySize) throw InvalidSealedBox("ChaCha20-Poly1305 needs a 256-bit key.");
    if (nonce.size() != ChaChaPoly::kNonceSize) throw InvalidSealedBox("ChaCha20-Poly1305 needs a 96-bit nonce.");
}

} // namespace

// No lengths are stored between the parts. fromCombined can split them again only if the nonce has
// 12 bytes and the tag 16, which is not checked here.
Bytes ChaChaPoly::SealedBox::combined() const {
    Bytes bytes;
    bytes.reserve(nonce.size() + ciphertext.size() + tag.size());
    bytes.insert(bytes.end(), nonce.begin(), nonce.end());
    bytes.insert(bytes.end(), ciphertext.begin(), ciphertext.end());
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    return bytes;
}

ChaChaPoly::SealedBox ChaChaPoly::SealedBox::fromCombined(ByteView combined) {
    if (combined.size() < kNonceSize + kTagSize) {
        throw InvalidSealedBox("A sealed box holds at least 28 bytes, found " + std::to_string(combined.size()) + ".");
    }
    // Counting the tag back from the end leaves whatever lies between as ciphertext, so 30 bytes
    // give a ciphertext of 2. The three parts are copies and do not depend on the input
    // afterwards.
    const auto tagStart = combined.end() - static_cast<std::ptrdiff_t>(kTagSize);
    return {Bytes(combined.begin(), combined.begin() + kNonceSize), Bytes(combined.begin() + kNonceSize, tagStart),
            Bytes(tagStart, combined.end())};
}

ChaChaPoly::SealedBox ChaChaPoly::seal(ByteView plaintext, const SymmetricKey& key, std::optional<Bytes> nonce,
                                       ByteView authenticatedData) {
    // As with any use of this cipher, a nonce given by the caller must not repeat under the same
    // key.
    SealedBox box{nonce ? std::move(*nonce) : randomBytes(kNonceSize), {}, {}};
    checkChaChaSizes(key, box.nonce);
    box.ciphertext = detail::aeadSeal(EVP_chacha20_poly1305(), key.bytes(), box.nonce, plaintext, authenticatedData, box.tag);
    return box;
}

Bytes ChaChaPoly::open(const SealedBox& box, const SymmetricKey& key, ByteView authenticatedData) {
    checkChaChaSizes(key, box.nonce);
    if (box.tag.size() != kTagSize) throw InvalidSealedBox("ChaCha20-Poly1305 needs a 128-bit tag.");
    return detail::aeadOpen(EVP_chacha20_poly1305(), key.bytes(), box.nonce, box.ciphertext, box.tag, authenticatedData);
}

} // namespace platform::crypto
