#pragma once

// The Now Playing widget's configuration: its background style ("Background",
// artwork by default) and skip interval ("Skip Interval", 15 seconds by
// default). The host stores it by raw value and hands it to the timeline.
// Not offered to the user outside the widget; running it does nothing.

#include "WexloWidgetKitExtension/Enums/NowPlayingSkipIntervalPreferenceAppEnum.hpp"
#include "WexloWidgetKitExtension/Enums/NowPlayingWidgetBackgroundStyleAppEnum.hpp"
#include "WexCore/Preferences/NowPlayingSkipInterval.hpp"
#include "WexFoundation/Localization/LocalizedStringResource.hpp"

#include <string>
#include <string_view>

namespace WexloWidgetKitExtension {

struct NowPlayingWidgetAppIntent {
    static constexpr bool isDiscoverable = false;
    static constexpr std::string_view backgroundStyleTitle = "Background";
    static constexpr std::string_view skipIntervalTitle = "Skip Interval";
    // "NOWPLAYING_WIDGET_TITLE", "Now Playing", in the foundation framework's table.
    static WexFoundation::LocalizedStringResource title();
    // What placeholders and entries after a failure carry: artwork, 30 seconds.
    static NowPlayingWidgetAppIntent fallbackConfiguration() {
        return {NowPlayingWidgetBackgroundStyleAppEnum::artwork, NowPlayingSkipIntervalPreferenceAppEnum::skip30Seconds};
    }

    NowPlayingWidgetBackgroundStyleAppEnum backgroundStyle = NowPlayingWidgetBackgroundStyleAppEnum::artwork;
    NowPlayingSkipIntervalPreferenceAppEnum skipInterval = NowPlayingSkipIntervalPreferenceAppEnum::skip15Seconds;

    // "(backgroundStyle: artwork, skipInterval:15)": no blank before the digits.
    std::string description() const;
    WexCore::NowPlayingSkipInterval nowPlayingSkipInterval() const;

    friend bool operator==(const NowPlayingWidgetAppIntent&, const NowPlayingWidgetAppIntent&) = default;
};

} // namespace WexloWidgetKitExtension
