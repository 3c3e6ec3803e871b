#pragma once

// What the controller and its origin controllers share: the media-remote
// layer, where its notifications arrive, the defaults that hold the bridge's
// switches and memory, the desktop's applications, the clock of the bridge's
// time-outs, and the switches read once when the controller is made.

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/mediaremote/MediaRemote.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::dispatch {
class NotificationCenter;
}
namespace platform::defaults {
class Defaults;
}
namespace platform::workspace {
class Workspace;
}

namespace WexNowPlaying {

// The switches and memory of the bridge in the standard defaults.
inline constexpr std::string_view kWNPDisableCheckProcessRunningState = "WNPDisableCheckProcessRunningState";
inline constexpr std::string_view kWNPSurfaceSessionsThatNeverPlayed = "WNPSurfaceSessionsThatNeverPlayed";
inline constexpr std::string_view kWNPProcessesObservedPlaying = "WNPProcessesObservedPlaying";
inline constexpr std::string_view kWMDisableNowPlayingSkipBackwardTickeWorkaround =
    "WMDisableNowPlayingSkipBackwardTickeWorkaround";

struct NowPlayingBridgeEnvironment {
    std::shared_ptr<platform::mediaremote::MediaRemote> mediaRemote; // null: no layer
    platform::dispatch::NotificationCenter* center = nullptr;
    platform::defaults::Defaults* defaults = nullptr;
    std::shared_ptr<platform::workspace::Workspace> workspace;
    platform::dispatch::Clock clock;
    // The serial queue of the controller, which its origin controllers share:
    // the layer's notifications of one change then reach both in one
    // delivery. Without it, each origin controller has a queue of its own.
    std::optional<platform::dispatch::DispatchQueue> queue;
    // How long an election waits for the clients' states.
    std::chrono::milliseconds electionTimeout{2000};
    // How long a command waits for the layer's answer before it is cancelled.
    std::chrono::milliseconds commandTimeout{6000};
    // A refresh runs this long after the last request for one.
    std::chrono::milliseconds refreshDelay{250};
    // The skip-backward check runs this long after the last update.
    std::chrono::milliseconds tickleDelay{100};
    bool isSupported = false;
    bool shouldCheckProcessRunningState = true;
    bool shouldSuppressSessionsThatNeverPlayed = true;
};

} // namespace WexNowPlaying
