#pragma once

// Byte strings written as hexadecimal text, for test vectors.

#include "WexBase/Hex.hpp"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace WexTesting {

// "0a1B" -> {0x0a, 0x1b}. A malformed vector is a fault in the test itself.
inline std::vector<std::uint8_t> hexBytes(std::string_view text) {
    auto digit = [](char c) {
        const int value = WexBase::hexDigitValue(c);
        if (value < 0) throw std::invalid_argument("not a hexadecimal digit");
        return value;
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
