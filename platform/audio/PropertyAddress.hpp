#pragma once

// Names of audio objects and their properties: objects by 32-bit ID (the
// system object is 1), properties by (selector, scope, element), with
// four-character codes ('dOut' is the 32-bit value whose bytes, most
// significant first, are d, O, u, t).

#include <compare>
#include <cstdint>
#include <string>

namespace platform::audio {

using ObjectID = std::uint32_t;
using FourCharCode = std::uint32_t;

constexpr FourCharCode fourCharCode(const char (&code)[5]) {
    return (FourCharCode(std::uint8_t(code[0])) << 24) | (FourCharCode(std::uint8_t(code[1])) << 16) |
           (FourCharCode(std::uint8_t(code[2])) << 8) | FourCharCode(std::uint8_t(code[3]));
}
// "dOut" for 'dOut'; a byte outside printable ASCII becomes '?'.
std::string fourCharCodeText(FourCharCode code);

inline constexpr ObjectID kUnknownObject = 0;
inline constexpr ObjectID kSystemObject = 1;

inline constexpr FourCharCode kWildcard = fourCharCode("****");
inline constexpr std::uint32_t kWildcardElement = 0xFFFFFFFF;
inline constexpr std::uint32_t kMainElement = 0;

struct PropertyAddress {
    FourCharCode selector = kWildcard;
    FourCharCode scope = fourCharCode("glob");
    std::uint32_t element = kMainElement;

    friend auto operator<=>(const PropertyAddress&, const PropertyAddress&) = default;

    // True when the two agree field by field, a wildcard on either side
    // agreeing with anything.
    bool matches(const PropertyAddress& other) const;
};

} // namespace platform::audio
