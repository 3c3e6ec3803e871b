#pragma once

// The parts of a split device-loop video. Coded as the integer raw value
// (buds 0, chargingCase 1); any other integer names no part.

#include "WexFoundation/Records/EnumTable.hpp"

#include <string_view>

namespace WexCore {

enum class SplitDeviceLoopPart { buds, chargingCase };

// "Buds" or "Charging Case".
constexpr std::string_view description(SplitDeviceLoopPart part) {
    return part == SplitDeviceLoopPart::buds ? "Buds" : "Charging Case";
}

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::SplitDeviceLoopPart> {
    using E = WexCore::SplitDeviceLoopPart;
    static constexpr std::string_view typeName = "SplitDeviceLoopPart";
    static constexpr EnumCase<E> cases[] = {
        {E::buds, 0, "buds"},
        {E::chargingCase, 1, "chargingCase"},
    };
};
