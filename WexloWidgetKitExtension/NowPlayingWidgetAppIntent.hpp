#pragma once

// The Now Playing widget's configuration: its background style and skip
// interval. Until the configuration dialog offers more, this is the value
// the host stores and hands to the timeline.

#include "WexloWidgetKitExtension/NowPlayingSkipIntervalPreferenceAppEnum.hpp"
#include "WexloWidgetKitExtension/NowPlayingWidgetBackgroundStyleAppEnum.hpp"
#include "WexCore/Preferences/NowPlayingSkipInterval.hpp"

#include <string>

namespace WexloWidgetKitExtension {

struct NowPlayingWidgetAppIntent {
    NowPlayingWidgetBackgroundStyleAppEnum backgroundStyle = NowPlayingWidgetBackgroundStyleAppEnum::artwork;
    NowPlayingSkipIntervalPreferenceAppEnum skipInterval = NowPlayingSkipIntervalPreferenceAppEnum::skip30Seconds;

    // "(backgroundStyle: artwork, skipInterval: 30)".
    std::string description() const;
    WexCore::NowPlayingSkipInterval nowPlayingSkipInterval() const;

    friend bool operator==(const NowPlayingWidgetAppIntent&, const NowPlayingWidgetAppIntent&) = default;
};

} // namespace WexloWidgetKitExtension
