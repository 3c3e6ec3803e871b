#pragma once

// Byte buffers to and from hexadecimal text.

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Hex.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace LodoFoundation {

using WexFoundation::Data;

// Parses hexadecimal text. Leading "0x"/"0X" markers and every character
// that is not a hexadecimal digit (spaces, colons, dashes) are dropped first.
// Throws TextError:
//   "Invalid hex string: the string contains invalid characters." for text
//   holding "=" or a letter from g to z;
//   "Invalid hex string: must have an even number of characters."
Data dataFromHexString(std::string_view text);

// The value of one hexadecimal digit (either case), or -1.
using WexBase::hexDigitValue;

// Two upper-case digits per byte, no separator ("00FF").
std::string hexString(std::span<const std::uint8_t> bytes);

inline namespace literals {
// "0A1B"_hex: a byte buffer written in code; text that does not parse is a
// programming error and stops the process.
Data operator""_hex(const char* text, std::size_t length);
} // namespace literals

} // namespace LodoFoundation
