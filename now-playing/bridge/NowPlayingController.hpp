#pragma once

// The bridge's entry point over the media-remote layer: it keeps one origin
// controller per origin, learns which origins exist and which one is active,
// and hands every change to the four callbacks its host sets.
//
// GUARANTEES
// - isSupported() and isDovezMusicSupported() ask the layer's hasFunction
//   once, at construction, and keep the answers. Without a layer (no session
//   bus) both are false. On MPRIS the system playback-queue functions are
//   missing, so isDovezMusicSupported() is false there.
// - activate() does nothing unless supported, and only once.
// - The registry of origins is read and changed under a lock: sendCommand,
//   refreshOriginID and latestNowPlayingInfoForOrigin look it up on the
//   caller's thread, and an unknown origin's command completes at once, there,
//   with ("NowPlayingController", -1, "Couldn't find origin controller").
// - Each origin is reported active at most once in its controller's life,
//   and a removed origin is not reported: the host hears of new origins and
//   of the active one, never of removals.
// - availableOriginsChanged and originNowPlayingInfoChanged run on the origin
//   controllers' queues (the duration fix-up on the main queue);
//   activeOriginChanged and playbackStateChanged on the controller's queue.
//   Command completions run on the main queue; concurrent commands can
//   complete in another order than they were sent.
//
//   NowPlayingController controller({.mediaRemote = remote});
//   controller.setOriginNowPlayingInfoChanged([](const auto& origin, const auto& info, const auto& process, const auto& commands) { ... });
//   controller.activate();
//   controller.sendCommand(NowPlayingCommandData(1, true, std::nullopt), 1, [](auto result, auto error) { ... });

#include "now-playing/bridge/NowPlayingOriginController.hpp"
#include "now-playing/model/NowPlayingCommandData.hpp"
#include "now-playing/model/NowPlayingOriginData.hpp"
#include "now-playing/model/NowPlayingProcessData.hpp"
#include "now-playing/model/NowPlayingSystemPlaybackQueueRequest.hpp"

#include "platform/mediaremote/MediaRemote.hpp"

#include "WexBase/Error.hpp"
#include "WexBase/Value.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexNowPlaying {

class NowPlayingController {
public:
    using Info = WexBase::Value::Dictionary;
    using AvailableOriginsChanged = std::function<void(const std::vector<NowPlayingOriginData>& origins)>;
    using OriginNowPlayingInfoChanged =
        std::function<void(const NowPlayingOriginData& origin, const std::optional<Info>& info,
                           const std::optional<NowPlayingProcessData>& process,
                           const std::optional<std::vector<NowPlayingCommandData>>& supportedCommands)>;
    using ActiveOriginChanged = std::function<void(std::int64_t originID)>;
    using PlaybackStateChanged = std::function<void(std::int64_t originID, std::uint32_t playbackState)>;
    using ErrorCompletion = std::function<void(std::optional<WexBase::DomainError> error)>;

    struct Options {
        // The media-remote layer (makeMprisMediaRemote() in a program); null
        // when there is none (no session bus): nothing is then supported.
        std::shared_ptr<platform::mediaremote::MediaRemote> mediaRemote{};
        // Where the layer posts; the process's default centre when null.
        platform::dispatch::NotificationCenter* center = nullptr;
        // The switches and the observed-playing memory; the standard defaults when null.
        platform::defaults::Defaults* defaults = nullptr;
        // The running applications; the desktop's when null.
        std::shared_ptr<platform::workspace::Workspace> workspace{};
        // The clock of the election and command time-outs; the steady clock when null.
        platform::dispatch::Clock* clock = nullptr;
    };

    explicit NowPlayingController(Options options);
    ~NowPlayingController();
    NowPlayingController(const NowPlayingController&) = delete;
    NowPlayingController& operator=(const NowPlayingController&) = delete;

    // Whether every function the bridge relies on is present.
    bool isSupported() const;
    // Whether the system playback-queue functions are present.
    bool isDovezMusicSupported() const;

    // The host's callbacks; set before activate().
    void setAvailableOriginsChanged(AvailableOriginsChanged callback);
    void setOriginNowPlayingInfoChanged(OriginNowPlayingInfoChanged callback);
    void setActiveOriginChanged(ActiveOriginChanged callback);
    void setPlaybackStateChanged(PlaybackStateChanged callback);

    bool isActivated() const;
    // Observes the layer and registers its origins. Repeated calls do nothing.
    void activate();
    // Re-sends every registered origin's current info through originNowPlayingInfoChanged.
    void pushCurrentStateForAllRegisteredOrigins();

    // Sends the command's number and options to the origin's controller.
    void sendCommand(const NowPlayingCommandData& command, std::int64_t originID,
                     NowPlayingCommandCompletion completion);
    // Asks the origin's controller for a refresh; an unknown origin is ignored.
    void refreshOriginID(std::int64_t originID);
    // The origin's presented info; none for an unknown origin or a held-back session.
    std::optional<Info> latestNowPlayingInfoForOrigin(std::int64_t originID) const;

    // Makes sure Music runs: at once when it does, else 0.3 s after it opened.
    void ensureMusicRunning(ErrorCompletion completion);
    // Starts Music playback of the request's station, else of its tracks.
    // Without the system playback-queue functions it fails at once with
    // ("<prefix>.WexNowPlaying", -1, "not supported").
    void performPlaybackRequest(const NowPlayingSystemPlaybackQueueRequest& request, ErrorCompletion completion);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// A new MPRIS backend on the session bus, owned by the caller; null when
// there is no session bus. Runtimes build theirs with it.
std::unique_ptr<platform::mediaremote::MediaRemote> makeMprisMediaRemote();

// "<vendor prefix>.WexNowPlaying": the domain of Music playback errors.
std::string nowPlayingMusicErrorDomain();

} // namespace WexNowPlaying
