#pragma once

// The kind of device behind a now-playing origin, by its media-remote
// device-class number. Numbers 0, 5, 8 and those outside -1…9 name no class.

#include "WexFoundation/Records/EnumTable.hpp"

#include <cstdint>
#include <string_view>

namespace WexNowPlaying {

enum class NowPlayingDeviceClass { unknown, iPhone, iPod, iPad, DovezTV, Watch, HomePod, Mac };

// "Unknown", "iPhone", "iPod", "iPad", "DovezTV", "Watch", "HomePod", "Mac".
std::string_view description(NowPlayingDeviceClass deviceClass);

} // namespace WexNowPlaying

template <>
struct WexFoundation::EnumTraits<WexNowPlaying::NowPlayingDeviceClass> {
    using E = WexNowPlaying::NowPlayingDeviceClass;
    static constexpr std::string_view typeName = "NowPlayingDeviceClass";
    static constexpr EnumCase<E> cases[] = {
        {E::unknown, -1, "unknown"}, {E::iPhone, 1, "iPhone"}, {E::iPod, 2, "iPod"},       {E::iPad, 3, "iPad"},
        {E::DovezTV, 4, "DovezTV"},  {E::Watch, 6, "Watch"},   {E::HomePod, 7, "HomePod"}, {E::Mac, 9, "Mac"},
    };
};
