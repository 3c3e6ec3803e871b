#pragma once

// A headset's spatial-audio mode; coded as its integer raw value.

#include "WexFoundation/Core/EnumTable.hpp"

namespace WexFoundation {

enum class SpatialAudioMode { off, fixed, headTracked };

template <>
struct EnumTraits<SpatialAudioMode> {
    static constexpr std::string_view typeName = "SpatialAudioMode";
    static constexpr EnumCase<SpatialAudioMode> cases[] = {
        {SpatialAudioMode::off, 0, "off"}, {SpatialAudioMode::fixed, 1, "fixed"},
        {SpatialAudioMode::headTracked, 2, "headTracked"},
    };
};

} // namespace WexFoundation
