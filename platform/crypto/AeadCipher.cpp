/*
 * Runs a single AEAD encryption or decryption through OpenSSL's EVP interface for whichever cipher
 * the caller passes in. Both directions share start(), which returns a context already keyed and
 * fed with the authenticated data; the caller then processes the text, finishes, and reads or
 * checks the tag. That order is fixed by EVP. Failures surface as exceptions, and the context is
 * freed by its owner on each path, so nothing carries over between calls.
 */
#include "platform/crypto/AeadCipher.hpp"

#include "platform/crypto/ChaChaPoly.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

namespace platform::crypto::detail {

namespace {

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

Context newCipherContext() {
    Context context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) throw CryptoError("OpenSSL failed: cipher context");
    return context;
}

// EVP calls report success as 1; 0 and negative results both count as failure here.
void checkCipher(int result, const char* what) {
    if (result != 1) throw CryptoError(std::string("OpenSSL failed: ") + what);
}

// EVP lengths are int, and the text goes through in one call, so anything above INT_MAX is refused
// instead of being narrowed to a wrong length.
int cipherLength(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw CryptoError("AEAD input too long");
    return static_cast<int>(size);
}

// Starts the cipher with key and nonce and feeds the authenticated data.
Context start(const EVP_CIPHER* cipher, bool encrypt, ByteView key, ByteView nonce, ByteView authenticatedData) {
    auto context = newCipherContext();
    // Set-up takes two steps because the nonce length can be set only once the cipher is known,
    // and must be set before the nonce itself is read.
    checkCipher(EVP_CipherInit_ex(context.get(), cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0), "cipher init");
    checkCipher(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_IVLEN, kNonceSize, nullptr), "nonce length");
    checkCipher(EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(), encrypt ? 1 : 0), "key");
    int written = 0;
    if (!authenticatedData.empty()) {
        // A null output pointer marks the bytes as authenticated data, not text. They have to go
        // in before any text.
        checkCipher(EVP_CipherUpdate(context.get(), nullptr, &written, authenticatedData.data(), cipherLength(authenticatedData.size())),
                    "authenticated data");
    }
    return context;
}

} // namespace

Bytes aeadSeal(const EVP_CIPHER* cipher, ByteView key, ByteView nonce, ByteView plaintext, ByteView authenticatedData, Bytes& tag) {
    const auto context = start(cipher, true, key, nonce, authenticatedData);
    Bytes ciphertext(plaintext.size());
    int written = 0;
    if (!plaintext.empty()) {
        checkCipher(EVP_CipherUpdate(context.get(), ciphertext.data(), &written, plaintext.data(), cipherLength(plaintext.size())), "encrypt");
    }
    // These ciphers put out as many bytes as they take in, so the final call adds none; it
    // completes the tag, which cannot be read earlier. An empty plaintext still gets a tag.
    checkCipher(EVP_CipherFinal_ex(context.get(), ciphertext.data() + ciphertext.size(), &written), "final");
    tag.assign(kTagSize, 0);
    checkCipher(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, tag.data()), "tag");
    return ciphertext;
}

Bytes aeadOpen(const EVP_CIPHER* cipher, ByteView key, ByteView nonce, ByteView ciphertext, ByteView tag, ByteView authenticatedData) {
    const auto context = start(cipher, false, key, nonce, authenticatedData);
    Bytes plaintext(ciphertext.size());
    int written = 0;
    if (!ciphertext.empty()) {
        checkCipher(EVP_CipherUpdate(context.get(), plaintext.data(), &written, ciphertext.data(), cipherLength(ciphertext.size())), "decrypt");
    }
    // OpenSSL takes the tag through a mutable pointer; it only copies it.
    if (tag.size() != kTagSize) throw CryptoError("AEAD tag of the wrong size");
    std::array<std::uint8_t, kTagSize> expectedTag{};
    std::copy(tag.begin(), tag.end(), expectedTag.begin());
    checkCipher(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, expectedTag.data()), "tag");
    // The text was decrypted before the tag could be checked, and this call does the check. On a
    // mismatch the unverified plaintext is wiped and the caller gets only the exception.
    if (EVP_CipherFinal_ex(context.get(), plaintext.data() + plaintext.size(), &written) != 1) {
        wipe(plaintext.data(), plaintext.size());
        throw AuthenticationFailure();
    }
    return plaintext;
}

} // namespace platform::crypto::detail
