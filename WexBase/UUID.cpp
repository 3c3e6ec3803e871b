#include "WexBase/UUID.hpp"

#include "WexBase/Hex.hpp"

#include <random>

namespace WexBase {

UUID::UUID() {
    thread_local std::random_device device;
    thread_local std::mt19937_64 generator(
        (static_cast<std::uint64_t>(device()) << 32) ^ device());
    for (std::size_t i = 0; i < bytes_.size(); i += 8) {
        const std::uint64_t word = generator();
        for (std::size_t j = 0; j < 8; ++j) bytes_[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>((high << 4) | low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        appendHexByte(out, bytes_[i], HexLetters::upper);
    }
    return out;
}

} // namespace WexBase

std::size_t std::hash<WexBase::UUID>::operator()(const WexBase::UUID& uuid) const noexcept {
    std::size_t seed = 0;
    for (const auto byte : uuid.bytes()) seed = seed * 131 + byte;
    return seed;
}
