/*
 * Encrypts or decrypts a whole buffer with AES-256-CBC, reporting problems as a status instead of
 * an exception for the cases it checks. Both public functions go through run(), which validates
 * sizes, sets up an OpenSSL context, feeds the input in pieces and trims the output to what was
 * really written.
 */
#include "platform/crypto/AesCbc.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

namespace platform::crypto {

namespace {

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

CipherResult run(bool encrypt, ByteView key, const std::optional<ByteView>& iv, ByteView input) {
    if (key.size() != 32 || (iv && iv->size() < 16)) return {CipherStatus::parameterError, {}};
    if (!encrypt && input.size() % 16 != 0) return {CipherStatus::alignmentError, {}};
    // Starts as zeros, which then serve as the IV when none is given; of a longer IV only the
    // first 16 bytes are copied.
    std::array<std::uint8_t, 16> vector{};
    if (iv) std::copy_n(iv->begin(), vector.size(), vector.begin());
    std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context) return {CipherStatus::memoryFailure, {}};
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), vector.data(), encrypt ? 1 : 0) != 1) {
        return {CipherStatus::parameterError, {}};
    }
    // Padding adds 1 to 16 bytes, so 16 bytes of input encrypt to 32 and 5 bytes to 16.
    Bytes output(input.size() + 16);
    int written = 0;
    std::size_t total = 0;
    // OpenSSL takes lengths as int: feed large inputs in pieces.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    for (std::size_t offset = 0; offset < input.size(); offset += kPiece) {
        const auto piece = input.subspan(offset, std::min(kPiece, input.size() - offset));
        if (EVP_CipherUpdate(context.get(), output.data() + total, &written, piece.data(), static_cast<int>(piece.size())) != 1) {
            return {CipherStatus::decodeError, {}};
        }
        total += static_cast<std::size_t>(written);
    }
    // Writes the padded last block, or checks and strips the padding. Decrypting empty input
    // passes the alignment check but fails here, as there is no padding block.
    if (EVP_CipherFinal_ex(context.get(), output.data() + total, &written) != 1) {
        wipe(output.data(), output.size());
        return {CipherStatus::decodeError, {}};
    }
    output.resize(total + static_cast<std::size_t>(written));
    return {CipherStatus::success, std::move(output)};
}

} // namespace

CipherResult aes256CbcEncrypt(ByteView key, const std::optional<ByteView>& iv, ByteView input) {
    return run(true, key, iv, input);
}

CipherResult aes256CbcDecrypt(ByteView key, const std::optional<ByteView>& iv, ByteView input) {
    return run(false, key, iv, input);
}

} // namespace platform::crypto
