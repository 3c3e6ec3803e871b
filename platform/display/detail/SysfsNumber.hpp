#pragma once

// A sysfs attribute's whole number: decimal digits only, within 32 bits;
// none for any other text.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::display::detail {

inline std::optional<std::uint32_t> parseUInt32(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 10) return std::nullopt;
    if (!std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
    const auto value = std::stoull(*text);
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace platform::display::detail
