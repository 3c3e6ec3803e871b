/*
 * Encrypts and decrypts byte strings with AES-256 in CBC mode under a key given as text. Both
 * public functions go through crypt(), which turns the text into 32 key bytes, runs the cipher and
 * wipes those bytes. A failure becomes an error whose code tells the step, key or cipher, and the
 * direction.
 */
#include "WexCore/Host/DataCrypto.hpp"

#include "platform/crypto/AesCbc.hpp"

#include <algorithm>
#include <array>

namespace WexCore {

namespace {

using platform::crypto::ByteView;

// The first 32 UTF-16 units of a UTF-8 key, as UTF-8 in 32 zero-padded
// bytes; none when that does not fit, the text is not UTF-8, or the cut would
// split a surrogate pair.
std::optional<std::array<std::uint8_t, 32>> keyBytes(const std::string& key) {
    // Zero from the start, so a short key is already padded: "abc" gives 0x61 0x62 0x63 and 29
    // zero bytes.
    std::array<std::uint8_t, 32> bytes{};
    std::size_t units = 0;
    std::size_t length = 0;
    for (std::size_t index = 0; index < key.size() && units < 32;) {
        const auto lead = static_cast<std::uint8_t>(key[index]);
        // The lead byte's high bits give the sequence's length; 0 marks a byte that cannot start
        // one, such as a continuation byte.
        const std::size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (size == 0 || index + size > key.size()) return std::nullopt;
        for (std::size_t next = 1; next < size; ++next) {
            if ((static_cast<std::uint8_t>(key[index + next]) & 0xC0) != 0x80) return std::nullopt;
        }
        // Four-byte sequences encode characters above U+FFFF, which take two UTF-16 units. After
        // 31 ASCII letters such a character would reach unit 33, so the key is refused.
        const std::size_t characterUnits = size == 4 ? 2 : 1;
        if (units + characterUnits > 32) return std::nullopt; // half of a surrogate pair
        // Bytes can run out before units: 16 letters of two bytes each fill the array, and a 17th
        // is refused.
        if (length + size > bytes.size()) return std::nullopt;
        std::copy_n(key.begin() + static_cast<std::ptrdiff_t>(index), size, bytes.begin() + static_cast<std::ptrdiff_t>(length));
        length += size;
        units += characterUnits;
        index += size;
    }
    return bytes;
}

std::optional<WexBase::Data> crypt(bool encrypt, const WexBase::Data& data, const std::string& key,
                                   const std::optional<WexBase::Data>& iv, std::optional<AES256CryptoError>* error) {
    // error is written only on failure, so a caller that reuses the variable must look at the
    // result first.
    const auto fail = [&](AES256CryptoError failure) -> std::optional<WexBase::Data> {
        if (error) *error = std::move(failure);
        return std::nullopt;
    };
    // keyBytes() accepts empty text, so the refusal has to be made here.
    auto bytes = key.empty() ? std::nullopt : keyBytes(key);
    if (!bytes) return fail(AES256CryptoError(encrypt ? 79 : 133, "invalid key specified"));
    std::optional<ByteView> vector;
    if (iv) vector = ByteView(*iv);
    auto result = encrypt ? platform::crypto::aes256CbcEncrypt(*bytes, vector, data)
                          : platform::crypto::aes256CbcDecrypt(*bytes, vector, data);
    // Done before the status is looked at, so that the failing path clears the key bytes too.
    platform::crypto::wipe(bytes->data(), bytes->size());
    if (result.status != platform::crypto::CipherStatus::success) {
        const int status = static_cast<int>(result.status);
        return fail(AES256CryptoError(encrypt ? 116 : 170, cryptoErrorDescriptionForStatus(status), status));
    }
    return WexBase::Data(std::move(result.output));
}

} // namespace

std::string cryptoErrorDescriptionForStatus(int status) {
    // Takes the number crypt() casts from the cipher's status; one not listed gets the default
    // text.
    switch (status) {
    case -4305: return "Function not implemented for the current algorithm.";
    case -4304: return "Input data did not decode or decrypt properly.";
    case -4303: return "Input size was not aligned properly.";
    case -4302: return "Memory allocation failure.";
    case -4301: return "Insufficent buffer provided for specified operation.";
    case -4300: return "Illegal parameter value.";
    default: return "Unspecified crypto failure occurred.";
    }
}

std::optional<WexBase::Data> aes256EncryptWithKey(const WexBase::Data& data, const std::string& key,
                                                  const std::optional<WexBase::Data>& iv,
                                                  std::optional<AES256CryptoError>* error) {
    return crypt(true, data, key, iv, error);
}

std::optional<WexBase::Data> aes256DecryptWithKey(const WexBase::Data& data, const std::string& key,
                                                  const std::optional<WexBase::Data>& iv,
                                                  std::optional<AES256CryptoError>* error) {
    return crypt(false, data, key, iv, error);
}

} // namespace WexCore
