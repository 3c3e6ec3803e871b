#pragma once

// One entry of the Now Playing widget's timeline: what plays, else the
// launcher, else why nothing can be shown (the placeholder has none).

#include "WexloWidgetKitExtension/Intents/NowPlayingWidgetAppIntent.hpp"
#include "WexUI/NowPlaying/NowPlayingWidgetEntry.hpp"
#include "now-playing/launcher/NowPlayingLauncherState.hpp"

#include "WexBase/Date.hpp"

#include <optional>
#include <string>

namespace WexloWidgetKitExtension {

struct NowPlayingWidgetKitEntry {
    WexBase::Date date;
    std::optional<WexUI::NowPlayingWidgetEntry> content;
    std::optional<WexNowPlaying::NowPlayingLauncherState> launcherState;
    NowPlayingWidgetAppIntent configuration;
    bool isPlaceholder = false;
    std::optional<std::string> errorMessage;

    // One line for the log: the content's id, the launcher's counts, the
    // error, or that there is nothing.
    std::string description() const;
};

} // namespace WexloWidgetKitExtension
