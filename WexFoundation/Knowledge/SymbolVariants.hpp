#pragma once

// A symbol variant as the interface draws it (fill, circle ... or a
// combination of them), and its case in the symbols database.

#include "WexFoundation/Symbols/WexSymbolVariant.hpp"

#include <cstdint>
#include <string_view>

namespace WexFoundation {

struct SymbolVariants {
    std::uint8_t bits = 0;

    static constexpr SymbolVariants none() { return {}; }
    static constexpr SymbolVariants circle() { return {variantBit(WexSymbolVariant::circle)}; }
    static constexpr SymbolVariants fill() { return {variantBit(WexSymbolVariant::fill)}; }
    static constexpr SymbolVariants rectangle() { return {variantBit(WexSymbolVariant::rectangle)}; }
    static constexpr SymbolVariants square() { return {variantBit(WexSymbolVariant::square)}; }
    static constexpr SymbolVariants slash() { return {variantBit(WexSymbolVariant::slash)}; }

    // The variant of device icons, fill, and its name suffix.
    static constexpr SymbolVariants deviceIcon() { return fill(); }
    static constexpr std::string_view deviceIconVariantNameSuffix = ".fill";

    friend constexpr SymbolVariants operator|(SymbolVariants a, SymbolVariants b) { return {std::uint8_t(a.bits | b.bits)}; }
    friend constexpr bool operator==(SymbolVariants, SymbolVariants) = default;
};

// The database's variant of a single variant (circle, fill, rectangle,
// square, slash); none for no variant and for any combination.
constexpr WexSymbolVariant wexSymbolVariant(SymbolVariants variants) {
    for (const auto variant : {WexSymbolVariant::circle, WexSymbolVariant::fill, WexSymbolVariant::rectangle,
                               WexSymbolVariant::square, WexSymbolVariant::slash}) {
        if (variants.bits == variantBit(variant)) return variant;
    }
    return WexSymbolVariant::none;
}

static_assert(wexSymbolVariant(SymbolVariants::deviceIcon()) == kDeviceIconSymbolVariant);

} // namespace WexFoundation
