#pragma once

// One audio format (multichannel or stereo) and its Spatial Audio mode in one
// value, for pickers. Its raw texts are the case names; it is not coded.

#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Device/SpatialAudioMode.hpp"

#include <string_view>

namespace WexFoundation {

enum class UnifiedSpatialAudioMode {
    multichannelOff, multichannelFixed, multichannelHeadTracked, stereoOff, stereoFixed, stereoHeadTracked,
};

template <>
struct EnumTraits<UnifiedSpatialAudioMode> {
    using U = UnifiedSpatialAudioMode;
    static constexpr std::string_view typeName = "UnifiedSpatialAudioMode";
    static constexpr EnumCase<U, std::string_view> cases[] = {
        {U::multichannelOff, "multichannelOff", "multichannelOff"},
        {U::multichannelFixed, "multichannelFixed", "multichannelFixed"},
        {U::multichannelHeadTracked, "multichannelHeadTracked", "multichannelHeadTracked"},
        {U::stereoOff, "stereoOff", "stereoOff"},
        {U::stereoFixed, "stereoFixed", "stereoFixed"},
        {U::stereoHeadTracked, "stereoHeadTracked", "stereoHeadTracked"},
    };
};

inline std::string_view id(UnifiedSpatialAudioMode mode) { return rawValue(mode); }

// The Spatial Audio mode of the case, whatever its format.
inline SpatialAudioMode mode(UnifiedSpatialAudioMode unified) {
    switch (unified) {
    case UnifiedSpatialAudioMode::multichannelOff:
    case UnifiedSpatialAudioMode::stereoOff: return SpatialAudioMode::off;
    case UnifiedSpatialAudioMode::multichannelFixed:
    case UnifiedSpatialAudioMode::stereoFixed: return SpatialAudioMode::fixed;
    case UnifiedSpatialAudioMode::multichannelHeadTracked:
    case UnifiedSpatialAudioMode::stereoHeadTracked: return SpatialAudioMode::headTracked;
    }
    return SpatialAudioMode::off;
}

} // namespace WexFoundation
