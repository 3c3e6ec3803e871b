#pragma once

// Reading bytes as UTF-8 text.

#include <cstdint>
#include <span>
#include <string>

namespace LodoFoundation {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool isValidUTF8(std::span<const std::uint8_t> bytes);

// The bytes as text, each ill-formed sequence replaced by U+FFFD.
std::string repairingUTF8(std::span<const std::uint8_t> bytes);

} // namespace LodoFoundation
