#pragma once

// What the now-playing service calls of the now-playing bridge's controller:
// the seam between the service and the controller, so the service's tests can
// script it.
//
// The callbacks are called from the controller's own queue; the completions
// from wherever the controller completes.

#include "now-playing/center/NowPlayingClientProtocol.hpp"
#include "now-playing/center/PlaybackRelayProtocol.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace WexNowPlaying {

class PlaybackRelayController {
public:
    using AvailableOriginsChanged = std::function<void(std::optional<std::vector<NowPlayingOriginData>>)>;
    using ActiveOriginChanged = std::function<void(std::int64_t)>;
    using OriginNowPlayingInfoChanged =
        std::function<void(NowPlayingOriginData, std::optional<WexBase::Value::Dictionary>,
                           std::optional<NowPlayingProcessData>, std::optional<std::vector<NowPlayingCommandData>>)>;
    using PlaybackStateChanged = std::function<void(std::int64_t, MRPlaybackState)>;

    virtual ~PlaybackRelayController() = default;

    virtual void setAvailableOriginsChanged(AvailableOriginsChanged callback) = 0;
    virtual void setActiveOriginChanged(ActiveOriginChanged callback) = 0;
    virtual void setOriginNowPlayingInfoChanged(OriginNowPlayingInfoChanged callback) = 0;
    virtual void setPlaybackStateChanged(PlaybackStateChanged callback) = 0;

    // Starts observing the media-remote service; later calls do nothing.
    virtual void activate() = 0;
    // The origin's presented info dictionary; nothing for an unknown origin.
    virtual std::optional<WexBase::Value::Dictionary> latestNowPlayingInfoForOrigin(std::int64_t originID) = 0;
    // An unknown origin completes at once with "NowPlayingController" -1.
    virtual void sendCommand(const NowPlayingCommandData& command, std::int64_t originID,
                             PlaybackRelayProtocol::CommandReply completion) = 0;
    // Nothing for an unknown origin.
    virtual void refreshOriginID(std::int64_t originID) = 0;
    // Re-delivers every registered origin's state through the info callback.
    virtual void pushCurrentStateForAllRegisteredOrigins() = 0;
    virtual void performPlaybackRequest(const NowPlayingSystemPlaybackQueueRequest& request,
                                        PlaybackRelayProtocol::ErrorReply completion) = 0;
};

} // namespace WexNowPlaying
