#include "platform/crypto/ChaChaPoly.hpp"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace platform::crypto {

namespace {

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Context newCipherContext() {
    Context context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) throw CryptoError("OpenSSL failed: cipher context");
    return context;
}

void checkCipher(int result, const char* what) {
    if (result != 1) throw CryptoError(std::string("OpenSSL failed: ") + what);
}

void checkSizes(const SymmetricKey& key, ByteView nonce) {
    if (key.bytes().size() != ChaChaPoly::kKeySize) throw InvalidSealedBox("ChaCha20-Poly1305 needs a 256-bit key.");
    if (nonce.size() != ChaChaPoly::kNonceSize) throw InvalidSealedBox("ChaCha20-Poly1305 needs a 96-bit nonce.");
}

int cipherLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw CryptoError("ChaCha20-Poly1305 input too long");
    return static_cast<int>(size);
}

} // namespace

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
    const auto tagStart = combined.end() - static_cast<std::ptrdiff_t>(kTagSize);
    return {Bytes(combined.begin(), combined.begin() + kNonceSize), Bytes(combined.begin() + kNonceSize, tagStart),
            Bytes(tagStart, combined.end())};
}

ChaChaPoly::SealedBox ChaChaPoly::seal(ByteView plaintext, const SymmetricKey& key, std::optional<Bytes> nonce,
                                       ByteView authenticatedData) {
    SealedBox box{nonce ? std::move(*nonce) : randomBytes(kNonceSize), Bytes(plaintext.size()), Bytes(kTagSize)};
    checkSizes(key, box.nonce);
    const auto context = newCipherContext();
    checkCipher(EVP_EncryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr), "cipher init");
    checkCipher(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_IVLEN, kNonceSize, nullptr), "nonce length");
    checkCipher(EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), box.nonce.data()), "key");
    int written = 0;
    if (!authenticatedData.empty()) {
        checkCipher(EVP_EncryptUpdate(context.get(), nullptr, &written, authenticatedData.data(),
                                cipherLength(authenticatedData.size())),
              "authenticated data");
    }
    if (!plaintext.empty()) {
        checkCipher(EVP_EncryptUpdate(context.get(), box.ciphertext.data(), &written, plaintext.data(),
                                cipherLength(plaintext.size())),
              "encrypt");
    }
    checkCipher(EVP_EncryptFinal_ex(context.get(), box.ciphertext.data() + box.ciphertext.size(), &written), "final");
    checkCipher(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, box.tag.data()), "tag");
    return box;
}

Bytes ChaChaPoly::open(const SealedBox& box, const SymmetricKey& key, ByteView authenticatedData) {
    checkSizes(key, box.nonce);
    if (box.tag.size() != kTagSize) throw InvalidSealedBox("ChaCha20-Poly1305 needs a 128-bit tag.");
    const auto context = newCipherContext();
    checkCipher(EVP_DecryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr), "cipher init");
    checkCipher(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_IVLEN, kNonceSize, nullptr), "nonce length");
    checkCipher(EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), box.nonce.data()), "key");
    int written = 0;
    if (!authenticatedData.empty()) {
        checkCipher(EVP_DecryptUpdate(context.get(), nullptr, &written, authenticatedData.data(),
                                cipherLength(authenticatedData.size())),
              "authenticated data");
    }
    Bytes plaintext(box.ciphertext.size());
    if (!box.ciphertext.empty()) {
        checkCipher(EVP_DecryptUpdate(context.get(), plaintext.data(), &written, box.ciphertext.data(),
                                cipherLength(box.ciphertext.size())),
              "decrypt");
    }
    Bytes tag = box.tag;
    checkCipher(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, tag.data()), "tag");
    if (EVP_DecryptFinal_ex(context.get(), plaintext.data() + plaintext.size(), &written) != 1) {
        wipe(plaintext.data(), plaintext.size());
        throw AuthenticationFailure();
    }
    return plaintext;
}

} // namespace platform::crypto
