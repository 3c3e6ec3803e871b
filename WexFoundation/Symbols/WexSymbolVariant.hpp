#pragma once

// A variant trait that a symbol's dotted name carries (x.circle.fill has
// circle and fill). Coded as its text raw value; a text that names no case
// fails decoding as data corrupted. WexSymbol::Variant names the same type.

#include "WexFoundation/Records/EnumTable.hpp"

#include <cstdint>
#include <functional>
#include <set>
#include <string_view>

namespace WexFoundation {

enum class WexSymbolVariant { circle, fill, rectangle, square, slash, none };

template <>
struct EnumTraits<WexSymbolVariant> {
    using V = WexSymbolVariant;
    static constexpr std::string_view typeName = "WexSymbol.Variant";
    static constexpr EnumCase<V, std::string_view> cases[] = {
        {V::circle, "circle", "circle"}, {V::fill, "fill", "fill"},    {V::rectangle, "rectangle", "rectangle"},
        {V::square, "square", "square"}, {V::slash, "slash", "slash"}, {V::none, "none", "none"},
    };
};

// WexSymbol.Variant.deviceIcon: the variant of device icons, fill.
inline constexpr WexSymbolVariant kDeviceIconSymbolVariant = WexSymbolVariant::fill;

// The variants of a symbol name as a bit set, bit n for the case of raw
// order n: every component after the first compared with the raw values,
// whole and case-sensitive; other components add nothing.
std::uint8_t variantBits(std::string_view symbolName);
constexpr std::uint8_t variantBit(WexSymbolVariant variant) { return std::uint8_t(1U << unsigned(variant)); }
std::set<WexSymbolVariant> variantSet(std::uint8_t bits);

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::WexSymbolVariant> {
    std::size_t operator()(WexFoundation::WexSymbolVariant variant) const noexcept {
        return std::hash<std::string_view>{}(WexFoundation::rawValue(variant));
    }
};
