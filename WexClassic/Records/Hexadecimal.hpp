#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace WexClassic {

// An unsigned hexadecimal number of at most sixteen bits: digits 0-9, a-f,
// A-F, at least one, nothing else, optionally after "+"; "-" only before
// zeros, giving 0. None otherwise.
std::optional<std::uint16_t> parseHexadecimal16(std::string_view text);

} // namespace WexClassic
