/*
 * Wraps OpenSSL and the kernel's random source in the basic operations that higher layers build
 * on: hashing, HMAC, HKDF, AES-CTR, single-block AES decryption, random bytes, comparison and
 * wiping. Hmac and AesCtr keep an OpenSSL context between calls, so data can arrive in pieces and
 * the order of those calls matters. The free functions finish their work in one call. OpenSSL
 * failures are turned into CryptoError.
 */
#include "platform/crypto/Crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <sys/random.h>

#include <cerrno>
#include <climits>

namespace platform::crypto {

namespace {

const EVP_MD* messageDigest(DigestAlgorithm algorithm) {
    switch (algorithm) {
    case DigestAlgorithm::sha1: return EVP_sha1();
    case DigestAlgorithm::sha256: return EVP_sha256();
    case DigestAlgorithm::sha384: return EVP_sha384();
    case DigestAlgorithm::sha512: return EVP_sha512();
    }
    // Reached only by a value outside the enumerators, for example one cast from an integer.
    throw CryptoError("unknown digest algorithm");
}

const char* digestName(DigestAlgorithm algorithm) {
    switch (algorithm) {
    case DigestAlgorithm::sha1: return "SHA1";
    case DigestAlgorithm::sha256: return "SHA256";
    case DigestAlgorithm::sha384: return "SHA384";
    case DigestAlgorithm::sha512: return "SHA512";
    }
    throw CryptoError("unknown digest algorithm");
}

void check(int result, const char* what) {
    if (result != 1) throw CryptoError(std::string("OpenSSL failed: ") + what);
}

// OpenSSL's lengths are int; larger pieces go through in slices.
constexpr std::size_t kSlice = INT_MAX / 2;

} // namespace

Bytes digest(DigestAlgorithm algorithm, ByteView data) {
    // Allocates for the largest digest OpenSSL knows and then shrinks to the length reported, such
    // as 32 bytes for SHA-256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    check(EVP_Digest(data.data(), data.size(), out.data(), &length, messageDigest(algorithm), nullptr),
          "digest");
    out.resize(length);
    return out;
}

struct Hmac::State {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* context = nullptr;
    // Both free functions accept null. If the Hmac constructor throws half-way, state_ is already
    // built, so this destructor still releases whatever was obtained.
    ~State() {
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(mac);
    }
};

Hmac::Hmac(DigestAlgorithm algorithm, ByteView key) : state_(std::make_unique<State>()) {
    state_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!state_->mac) throw CryptoError("OpenSSL has no HMAC");
    state_->context = EVP_MAC_CTX_new(state_->mac);
    if (!state_->context) throw CryptoError("OpenSSL failed: HMAC context");
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digestName(algorithm)), 0),
        OSSL_PARAM_construct_end(),
    };
    // An empty key still needs a valid pointer.
    static const std::uint8_t kEmpty = 0;
    check(EVP_MAC_init(state_->context, key.empty() ? &kEmpty : key.data(), key.size(), params), "HMAC init");
}

// Defined here because destroying the unique_ptr needs the complete State type.
Hmac::~Hmac() = default;

void Hmac::update(ByteView data) {
    while (!data.empty()) {
        const auto piece = data.first(std::min(data.size(), kSlice));
        check(EVP_MAC_update(state_->context, piece.data(), piece.size()), "HMAC update");
        data = data.subspan(piece.size());
    }
}

// Ends the computation. The context is not initialised again, so an Hmac object serves one
// message.
Bytes Hmac::finish() {
    Bytes out(EVP_MAX_MD_SIZE);
    std::size_t length = 0;
    check(EVP_MAC_final(state_->context, out.data(), &length, out.size()), "HMAC final");
    out.resize(length);
    return out;
}

Bytes hmac(DigestAlgorithm algorithm, ByteView key, ByteView data) {
    Hmac mac(algorithm, key);
    mac.update(data);
    return mac.finish();
}

Bytes hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length) {
    // HKDF numbers its output blocks with a single byte, which limits SHA-256 to 255 blocks of 32
    // bytes, or 8160.
    if (length == 0 || length > 255 * 32) throw CryptoError("HKDF output length out of range");
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf) throw CryptoError("OpenSSL has no HKDF");
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the KDF, so the fetched one can be released at once,
    // before any check that may throw.
    EVP_KDF_free(kdf);
    if (!context) throw CryptoError("OpenSSL failed: HKDF context");

    static std::uint8_t kEmpty = 0;
    // Gives OpenSSL a valid pointer for an empty view. The parameter type wants mutable memory,
    // but these entries are inputs, so the const_cast leads to no write.
    auto pointer = [](ByteView view) {
        return view.empty() ? static_cast<void*>(&kEmpty) : const_cast<std::uint8_t*>(view.data());
    };
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, pointer(inputKey), inputKey.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, pointer(salt), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, pointer(info), info.size()),
        OSSL_PARAM_construct_end(),
    };
    Bytes out(length);
    // The result is kept until the context has been freed, because check() may throw.
    const int result = EVP_KDF_derive(context, out.data(), out.size(), params);
    EVP_KDF_CTX_free(context);
    check(result, "HKDF derive");
    return out;
}

struct AesCtr::State {
    EVP_CIPHER_CTX* context = nullptr;
    ~State() { EVP_CIPHER_CTX_free(context); }
};

AesCtr::AesCtr(ByteView key, ByteView initialCounter) : state_(std::make_unique<State>()) {
    // The key length alone selects the AES variant. Only encryption is set up, since CTR mode XORs
    // a keystream and the same operation also decrypts.
    const EVP_CIPHER* cipher = nullptr;
    switch (key.size()) {
    case 16: cipher = EVP_aes_128_ctr(); break;
    case 24: cipher = EVP_aes_192_ctr(); break;
    case 32: cipher = EVP_aes_256_ctr(); break;
    default: throw CryptoError("AES key must be 16, 24 or 32 bytes");
    }
    if (initialCounter.size() != 16) throw CryptoError("AES-CTR counter block must be 16 bytes");
    state_->context = EVP_CIPHER_CTX_new();
    if (!state_->context) throw CryptoError("OpenSSL failed: cipher context");
    check(EVP_EncryptInit_ex(state_->context, cipher, nullptr, key.data(), initialCounter.data()), "AES-CTR init");
}

AesCtr::~AesCtr() = default;

// The keystream position lives in the context, so successive calls continue it: 5 bytes and then
// 11 give the same output as 16 at once. output must have room for input.size() bytes.
void AesCtr::apply(ByteView input, std::uint8_t* output) {
    while (!input.empty()) {
        const auto piece = input.first(std::min(input.size(), kSlice));
        int written = 0;
        check(EVP_EncryptUpdate(state_->context, output, &written, piece.data(), static_cast<int>(piece.size())),
              "AES-CTR update");
        output += written;
        input = input.subspan(piece.size());
    }
}

std::array<std::uint8_t, 16> aes128DecryptBlock(ByteView key, ByteView block) {
    if (key.size() != 16) throw CryptoError("AES-128 key must be 16 bytes");
    if (block.size() != 16) throw CryptoError("AES block must be 16 bytes");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context) throw CryptoError("OpenSSL failed: cipher context");
    check(EVP_DecryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr), "AES-ECB init");
    // With padding on, OpenSSL would hold the block back and test it for PKCS#7 padding. Off, the
    // update puts out all 16 bytes and the final call adds none.
    check(EVP_CIPHER_CTX_set_padding(context.get(), 0), "AES-ECB padding");
    std::array<std::uint8_t, 16> plain{};
    int written = 0;
    check(EVP_DecryptUpdate(context.get(), plain.data(), &written, block.data(), static_cast<int>(block.size())),
          "AES-ECB update");
    int last = 0;
    check(EVP_DecryptFinal_ex(context.get(), plain.data() + written, &last), "AES-ECB final");
    return plain;
}

Bytes randomBytes(std::size_t count) {
    // The kernel's generator keeps no state in the calling thread (OpenSSL's
    // keeps one per thread, which a thread still running at exit leaks).
    Bytes out(count);
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for, so the loop goes on from where the last
    // call stopped. An interruption by a signal is retried; any other error throws, so a partly
    // filled buffer is not returned.
    while (filled < count) {
        const auto got = ::getrandom(out.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw CryptoError("getrandom failed: random bytes");
        }
        filled += static_cast<std::size_t>(got);
    }
    return out;
}

// The time taken does not depend on where the contents differ. Differing lengths return at once,
// so the length itself is not hidden.
bool constantTimeEqual(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void wipe(void* memory, std::size_t length) {
    // OPENSSL_cleanse is not optimised away, whereas a plain memset on memory about to be freed
    // may be. Null or zero length does nothing.
    if (memory && length > 0) OPENSSL_cleanse(memory, length);
}

} // namespace platform::crypto
