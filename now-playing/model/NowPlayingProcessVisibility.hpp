#pragma once

// How the media-remote service shows a now-playing process. Carried,
// compared and shown only. Coded as its raw value; 0 and numbers above 3 name
// no visibility.

#include "WexFoundation/Records/EnumTable.hpp"

#include <optional>
#include <string_view>

namespace WexNowPlaying {

enum class NowPlayingProcessVisibility { always, background, never };

// "Always", "Background", "Never".
std::string_view description(NowPlayingProcessVisibility visibility);
// The same, and "Undefined" for no visibility.
std::string_view description(const std::optional<NowPlayingProcessVisibility>& visibility);

} // namespace WexNowPlaying

template <>
struct WexFoundation::EnumTraits<WexNowPlaying::NowPlayingProcessVisibility> {
    using E = WexNowPlaying::NowPlayingProcessVisibility;
    static constexpr std::string_view typeName = "NowPlayingProcessVisibility";
    static constexpr EnumCase<E> cases[] = {{E::always, 1, "always"}, {E::background, 2, "background"}, {E::never, 3, "never"}};
};
