#pragma once

// Hexadecimal digits both ways, shared by every reader and writer of
// hexadecimal text.

#include <cstdint>
#include <string>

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

} // namespace WexBase
