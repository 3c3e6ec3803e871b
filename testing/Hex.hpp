#pragma once

// Byte strings written as hexadecimal text, for test vectors.

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace WexTesting {

// "0a1B" -> {0x0a, 0x1b}. A malformed vector is a fault in the test itself.
inline std::vector<std::uint8_t> hexBytes(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hexadecimal digit");
    };
    if (text.size() % 2 != 0) throw std::invalid_argument("odd number of hexadecimal digits");
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    }
    return out;
}

} // namespace WexTesting
