/*
 * Hashes the bytes with the platform's SHA-256 and spells the digest out as text, two digits per
 * byte.
 */
#include "now-playing/model/SHA256Hash.hpp"

#include "platform/crypto/Crypto.hpp"

namespace WexNowPlaying {

std::string SHA256Hash(const WexBase::Data& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto digest = platform::crypto::sha256(platform::crypto::ByteView(bytes.data(), bytes.size()));
    std::string text;
    text.reserve(digest.size() * 2);
    for (const auto byte : digest) {
        // High half first: byte 0xba gives 'b', then 'a'.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

} // namespace WexNowPlaying
