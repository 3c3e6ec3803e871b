#pragma once

// The left or right side of a two-sided device; raw texts "left" and "right"
// (case-sensitive).

#include "WexFoundation/Records/EnumTable.hpp"

#include <string>

namespace WexFoundation {

enum class ChiralPropertySide { left, right };

template <>
struct EnumTraits<ChiralPropertySide> {
    static constexpr std::string_view typeName = "ChiralPropertySide";
    static constexpr EnumCase<ChiralPropertySide, std::string_view> cases[] = {
        {ChiralPropertySide::left, "left", "left"}, {ChiralPropertySide::right, "right", "right"}};
};

inline std::string_view description(ChiralPropertySide side) { return rawValue(side); }
inline ChiralPropertySide oppositeSide(ChiralPropertySide side) {
    return side == ChiralPropertySide::left ? ChiralPropertySide::right : ChiralPropertySide::left;
}
// "l" or "r".
inline std::string_view sfSymbolName(ChiralPropertySide side) { return side == ChiralPropertySide::left ? "l" : "r"; }
// The localized "Left" or "Right" of the device-part texts.
std::string localizedTitle(ChiralPropertySide side);

} // namespace WexFoundation
