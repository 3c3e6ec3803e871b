#pragma once

// What the helper does for the Now Playing widget's buttons, over its
// now-playing center and media launcher: open an application, play an item,
// fetch the launcher's state (asking for the music permission first when
// told to), send a command. Each blocks and throws with the reason; the
// device actions call them on a worker. An empty member is not offered
// (DeviceActionsService::kNotOffered).

#include "WexUI/NowPlaying/NowPlayingWidgetEntryConfiguration.hpp"
#include "now-playing/launcher/NowPlayingAppRecord.hpp"
#include "now-playing/launcher/NowPlayingContentItem.hpp"
#include "now-playing/launcher/NowPlayingLauncherState.hpp"
#include "now-playing/model/NowPlayingCommand.hpp"

#include <functional>
#include <optional>

namespace WexUI {

struct HelperNowPlayingActions {
    std::function<void(const WexNowPlaying::NowPlayingAppRecord&)> launchApp{};
    std::function<void(const WexNowPlaying::NowPlayingContentItem&)> playContentItem{};
    std::function<std::optional<WexNowPlaying::NowPlayingLauncherState>(bool requestMusicAuthorization,
                                                                         const NowPlayingWidgetEntryConfiguration&)>
        fetchLauncherState{};
    std::function<void(const WexNowPlaying::NowPlayingCommand&)> sendCommand{};
};

} // namespace WexUI
