#pragma once

// How Spatial Audio renders one audio format; coded as its integer raw value
// (0 to 2), which is also its id.

#include "WexFoundation/Records/EnumTable.hpp"

#include <cstdint>
#include <string_view>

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

inline std::int64_t id(SpatialAudioMode mode) { return rawValue(mode); }

// "Off", "Fixed", "Head Tracked".
inline std::string_view description(SpatialAudioMode mode) {
    switch (mode) {
    case SpatialAudioMode::off: return "Off";
    case SpatialAudioMode::fixed: return "Fixed";
    case SpatialAudioMode::headTracked: return "Head Tracked";
    }
    return "Off";
}

} // namespace WexFoundation
