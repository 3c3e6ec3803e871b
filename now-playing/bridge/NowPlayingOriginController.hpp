#pragma once

// Follows one media-remote origin: describes it, elects the client (the
// application) to surface, keeps that client's process data and watches its
// process, fetches what it plays and which commands it supports, holds back
// local sessions never seen playing, and delivers commands to it. Every
// change reaches didUpdateInformation.
//
// GUARANTEES
// - Layer completions, notifications and the process-exit handler run on the
//   controller's serial queue; the debounced refresh (refreshDelay after the
//   last request) and the skip-backward check (tickleDelay after the last
//   update) start on the main queue, timed on the main queue's clock.
// - No step waits for ever: an election decides on the states that came in
//   within electionTimeout, and a command the layer never answers completes
//   once, with "Cancelled", after commandTimeout (a late answer is dropped).
// - Every command completion runs on the main queue, asynchronously.
// - The presented values and activeClient are read and replaced under the
//   controller's lock, from any thread.
// - Callbacks and completions hold the controller weakly: one that finds it
//   gone does nothing (a command then completes with "Cancelled").
//
//   auto controller = NowPlayingOriginController::initWithOrigin(origin, environment);
//   controller->setDidUpdateInformation([](NowPlayingOriginController& c) { show(c.presentedNowPlayingInfo()); });
//   controller->activateWithCompletionHandler([](NowPlayingOriginController& c) { list(*c.originData()); });

#include "now-playing/bridge/NowPlayingBridgeEnvironment.hpp"
#include "now-playing/bridge/NowPlayingDiskLog.hpp"
#include "now-playing/model/NowPlayingCommandData.hpp"
#include "now-playing/model/NowPlayingOriginData.hpp"
#include "now-playing/model/NowPlayingProcessData.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Error.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexBase/Value.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::dispatch {
struct Notification;
}
namespace platform::workspace {
class ProcessExitWatch;
}

namespace WexNowPlaying {

// The bridge's command errors ("NowPlayingClient") and its unknown-origin
// error ("NowPlayingController").
inline constexpr std::string_view kNowPlayingClientErrorDomain = "NowPlayingClient";
inline constexpr std::string_view kNowPlayingControllerErrorDomain = "NowPlayingController";

using NowPlayingCommandCompletion =
    std::function<void(std::optional<WexBase::Value::Dictionary> result, std::optional<WexBase::DomainError> error)>;

class NowPlayingOriginController : public std::enable_shared_from_this<NowPlayingOriginController> {
public:
    using Info = WexBase::Value::Dictionary;
    using Callback = std::function<void(NowPlayingOriginController&)>;

    // The bundle identifiers whose clients are never surfaced.
    static const std::set<std::string, std::less<>>& bundleIdentifierDenyList();

    static std::shared_ptr<NowPlayingOriginController> initWithOrigin(
        platform::mediaremote::MROriginRef origin, std::shared_ptr<const NowPlayingBridgeEnvironment> environment);
    ~NowPlayingOriginController();
    NowPlayingOriginController(const NowPlayingOriginController&) = delete;
    NowPlayingOriginController& operator=(const NowPlayingOriginController&) = delete;

    const platform::mediaremote::MROriginRef& origin() const { return origin_; }
    bool isLocalOrigin() const { return localOrigin_; }
    std::int32_t uniqueIdentifier() const;
    // None until activation has read the origin's device.
    std::optional<NowPlayingOriginData> originData() const;
    bool isActiveOrigin() const;
    void setIsActiveOrigin(bool active);
    bool isActivated() const;
    // Stops the controller before its owner lets go of it: observers end, later work on its
    // queue does nothing, and work already running there finishes first, so nothing the
    // environment points to is used once this returns. Not to be called on its own queue.
    void invalidate();
    void setDidUpdateInformation(Callback callback);

    // Reads the origin's device, builds originData, calls `completion` on the
    // controller's queue, then starts observing and runs a refresh at once.
    void activateWithCompletionHandler(Callback completion);
    // A refresh refreshDelay after the last request.
    void refresh();

    // True when the check is switched off, the process runs, or an
    // application with that identifier runs.
    bool isProcessRunningWithBundleIdentifier(const std::string& bundleIdentifier,
                                              std::int32_t processIdentifier) const;

    // What leaves the controller: none while the gate holds the process back.
    std::optional<Info> presentedNowPlayingInfo() const;
    std::optional<NowPlayingProcessData> presentedProcessData() const;
    std::optional<std::vector<NowPlayingCommandData>> presentedSupportedCommandsData() const;

    // Sends a command (app options 1) to the surfaced client, else to the
    // layer's own client of the origin; completes on the main queue.
    void sendCommand(std::int64_t command, std::optional<WexBase::Value::Dictionary> options,
                     NowPlayingCommandCompletion completion);

    // The watched process (0: none).
    std::int32_t observedProcessIdentifier() const;

private:
    struct Election;

    NowPlayingOriginController(platform::mediaremote::MROriginRef origin,
                               std::shared_ptr<const NowPlayingBridgeEnvironment> environment);
    platform::mediaremote::MediaRemote& remote() const { return *environment_->mediaRemote; }
    bool has(std::string_view function) const;

    // --- activation and election
    void _doActivate();
    void _refresh();
    // A run on the main queue after the last request for it: one timer is
    // armed at a time, and one that fires before the latest due time is
    // armed again for it, so a request costs no trip to the main queue.
    struct Debounced {
        std::optional<platform::dispatch::WorkItem> timer;
        platform::dispatch::Clock::TimePoint due{};
    };
    // Runs `run` on the main queue `delay` after the last call for the same slot.
    void _debounceOnMain(Debounced NowPlayingOriginController::*slot, std::chrono::milliseconds delay,
                         void (NowPlayingOriginController::*run)());
    platform::dispatch::WorkItem _debouncedRun(Debounced NowPlayingOriginController::*slot,
                                               void (NowPlayingOriginController::*run)());
    void _notifyNothingPlaying();
    void _selectClient(std::optional<std::vector<platform::mediaremote::MRNowPlayingClientRef>> clients,
                       std::function<void(platform::mediaremote::MRNowPlayingClientRef)> completion);
    void _elect(const std::shared_ptr<Election>& election);
    bool _validateNowPlayingClient(const platform::mediaremote::MRNowPlayingClientRef& client) const;
    // The same for a notification's client; one found valid within
    // kValidClientReuse is not checked again.
    bool _validateNotifiedClient(const platform::mediaremote::MRNowPlayingClientRef& client);
    static constexpr auto kValidClientReuse = std::chrono::milliseconds(50);
    // True when the surfaced process changed.
    bool _updateProcessDataWithRetainedClient(const platform::mediaremote::MRNowPlayingClientRef& client);
    void _handleOriginNotification(const platform::dispatch::Notification& notification);
    platform::mediaremote::MRNowPlayingClientRef _clientToSurfaceForActivePlayerPath(
        const platform::mediaremote::MRPlayerPathRef& path, const platform::mediaremote::MRNowPlayingClientRef& client,
        std::string_view name);
    bool _isActiveClient(const platform::mediaremote::MRNowPlayingClientRef& client) const;
    bool _isCurrentlySurfaced(const platform::mediaremote::MRNowPlayingClientRef& client) const;
    platform::mediaremote::MRNowPlayingClientRef activeClient() const;
    void setActiveClient(platform::mediaremote::MRNowPlayingClientRef client);
    void _observeTerminationOfProcess(const NowPlayingProcessData& process);
    void _stopObservingProcess();
    void _processExited(std::int32_t processIdentifier);

    // --- content, commands and the gate
    void _requestCurrentPlaybackQueueItemWithPlayerPath(const platform::mediaremote::MRPlayerPathRef& path);
    // Ends the item request in flight; sends the one asked for meanwhile.
    void _finishItemRequest();
    void _handlePlaybackQueueResponse(const platform::mediaremote::MRPlaybackQueueRef& playbackQueue);
    // Applies the item and playback state a notification carries for the
    // player at `activePath`, without asking the layer; false when it carries
    // none, or one that needs the layer's full answer (another item, whose
    // artwork only a request brings, or a request already in flight).
    bool _applyCarriedItem(const platform::mediaremote::UserInfo& info,
                           const platform::mediaremote::MRPlayerPathRef& activePath);
    // Where an item's artwork comes from: its own info, or (an item the
    // layer carried, which has none) the current info of the same item.
    enum class Artwork { ofItem, keptFromCurrent };
    // Makes the item's info the current one and sends the update, when it differs.
    void _applyContentItem(const platform::mediaremote::MRContentItemRef& item, Artwork artwork);
    // The info to show for the item (with `keptArtwork` when given); none while it loads.
    std::optional<Info> _processContentItem(const platform::mediaremote::MRContentItemRef& item,
                                            std::optional<WexBase::Value> keptArtwork) const;
    // Every change of the current info goes through here, so that a carried
    // item applied before counts as applied only while the info stays as it left it.
    void _setCurrentNowPlayingInfo(std::optional<Info> info) WEX_REQUIRES(lock_);
    void _updateSupportedCommandsWithPlayerPath(const platform::mediaremote::MRPlayerPathRef& path);
    bool _isResponseCurrent(const std::optional<NowPlayingProcessData>& requested) const;
    void _sendInformationUpdate();
    bool _isCurrentProcessSuppressed() const WEX_REQUIRES(lock_);
    void _markProcessObservedPlaying(std::int32_t processIdentifier, const std::string& bundleIdentifier);
    void _persistProcessesObservedPlaying();
    void _loadProcessesObservedPlaying();
    void _scheduleSkipBackwardCheck();
    void _performSkipBackwardTickleWorkaroundIfNeeded();

    // --- command delivery
    void _sendCommand(std::int64_t command, std::optional<WexBase::Value::Dictionary> options,
                      std::uint32_t appOptions, NowPlayingCommandCompletion completion);
    void _resolveClientForCommand(std::function<void(platform::mediaremote::MRNowPlayingClientRef)> completion);
    static void _callSendCommandCompletionWithCancellationError(const NowPlayingCommandCompletion& completion);

    const platform::mediaremote::MROriginRef origin_;
    const bool localOrigin_;
    const std::shared_ptr<const NowPlayingBridgeEnvironment> environment_;
    const platform::log::Logger log_;
    const NowPlayingDiskLog diskLog_;
    const platform::dispatch::DispatchQueue queue_;

    mutable WexBase::UnfairLock lock_;
    std::optional<NowPlayingOriginData> originData_ WEX_GUARDED_BY(lock_);
    bool isActiveOrigin_ WEX_GUARDED_BY(lock_) = false;
    bool activated_ WEX_GUARDED_BY(lock_) = false;
    bool invalidated_ WEX_GUARDED_BY(lock_) = false;
    Callback didUpdateInformation_ WEX_GUARDED_BY(lock_);
    std::vector<WexBase::Cancellable> notificationObservers_ WEX_GUARDED_BY(lock_);
    platform::mediaremote::MRNowPlayingClientRef activeClient_ WEX_GUARDED_BY(lock_);
    std::optional<NowPlayingProcessData> currentNowPlayingProcessData_ WEX_GUARDED_BY(lock_);
    std::optional<Info> currentNowPlayingInfo_ WEX_GUARDED_BY(lock_);
    std::optional<std::vector<NowPlayingCommandData>> supportedCommandsData_ WEX_GUARDED_BY(lock_);
    std::optional<std::vector<platform::mediaremote::MRCommandInfo>> cachedSupportedCommandsArray_
        WEX_GUARDED_BY(lock_);
    std::uint32_t currentPlaybackState_ WEX_GUARDED_BY(lock_) = 0;
    std::uint64_t infoGeneration_ WEX_GUARDED_BY(lock_) = 0;
    struct ValidClient {
        std::weak_ptr<const platform::mediaremote::MRNowPlayingClient> client;
        std::chrono::steady_clock::time_point at;
    };
    ValidClient lastValidClient_ WEX_GUARDED_BY(lock_);
    // The carried item last applied, with its state and the info's generation after it.
    struct CarriedItem {
        platform::mediaremote::MRContentItemRef item;
        std::uint32_t state = 0;
        std::uint64_t generation = 0;
    };
    CarriedItem lastCarried_ WEX_GUARDED_BY(lock_);
    std::optional<Info> lastNowPlayingInfoWithDurationAvailable_ WEX_GUARDED_BY(lock_);
    std::optional<Info> nowPlayingInfoWhenSkipBackwardTickleLastPerformed_ WEX_GUARDED_BY(lock_);
    std::optional<NowPlayingProcessData> lastSurfacedProcessData_ WEX_GUARDED_BY(lock_);
    std::optional<NowPlayingProcessData> lastSuppressedProcessData_ WEX_GUARDED_BY(lock_);
    bool hasDispatchedInformationUpdate_ WEX_GUARDED_BY(lock_) = false;
    std::set<std::string, std::less<>> processesObservedPlaying_ WEX_GUARDED_BY(lock_);
    // The process and bundle last marked, while its key stays in the set.
    std::pair<std::int32_t, std::string> lastMarkedPlaying_ WEX_GUARDED_BY(lock_);
    std::unique_ptr<platform::workspace::ProcessExitWatch> processTerminationSource_ WEX_GUARDED_BY(lock_);
    std::int32_t observedProcessIdentifier_ WEX_GUARDED_BY(lock_) = 0;
    // One item request at a time: those asked for meanwhile become one, for
    // the latest path, sent when the one in flight is done.
    bool itemRequestInFlight_ WEX_GUARDED_BY(lock_) = false;
    platform::mediaremote::MRPlayerPathRef nextItemRequestPath_ WEX_GUARDED_BY(lock_);
    Debounced pendingRefresh_ WEX_GUARDED_BY(lock_);
    Debounced pendingSkipBackwardCheck_ WEX_GUARDED_BY(lock_);
};

} // namespace WexNowPlaying
