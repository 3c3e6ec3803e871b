#pragma once

// Hexadecimal digits both ways, shared by every reader and writer of
// hexadecimal text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexBase {

enum class HexLetters { lower, upper };

// The value of one hexadecimal digit (either case), or -1.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The digit of a value 0–15.
constexpr char hexDigit(unsigned value, HexLetters letters = HexLetters::lower) {
    return (letters == HexLetters::lower ? "0123456789abcdef" : "0123456789ABCDEF")[value & 0x0F];
}

// Appends a byte's two digits, the high one first.
inline void appendHexByte(std::string& text, std::uint8_t byte, HexLetters letters = HexLetters::lower) {
    text += hexDigit(byte >> 4, letters);
    text += hexDigit(byte, letters);
}

// The bytes of text made of digit pairs (either case); nothing for an odd
// length or any other character.
inline std::optional<std::vector<std::uint8_t>> hexDecoded(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t index = 0; index < text.size(); index += 2) {
        const int high = hexDigitValue(text[index]);
        const int low = hexDigitValue(text[index + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

} // namespace WexBase
