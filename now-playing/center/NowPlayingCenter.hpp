#pragma once

// The observable now-playing model of a client process: one container per
// media origin the service reports, the local origin's container, and a
// coalesced local info that changes at most once per burst of reports.
//
// GUARANTEES
// - The whole state belongs to the main queue (asserted in debug builds):
//   call activate(), events() and the handlers there. The published values
//   may be read and subscribed to from any thread.
// - containers is containersByID's values by id; localContainer the first
//   local one. Containers are never removed, also when their origin leaves
//   the service's list: a vanished origin keeps its last state on screen.
// - A report is stored on the next main-queue turn, and only when it changes
//   the container; every store feeds the coalescing chain one value: a group
//   closes at 3 values or 50 ms after its first, never empty, and publishes
//   its latest info (lent the artwork of an earlier report of the same item).
// - The local info is cleared when its process quits (1 s after its
//   application terminated, or at the scheduled check) or when an
//   invalidation policy rejects it; the origin is then refreshed.
// - Control operations return at once and send on the task pool; two quick
//   sends may reach the service in either order; a disabled command is still
//   sent (whether it acts is the origin's business). Every wait ends: sends
//   use the client's time-outs, fetchLocalNowPlayingInfo its 1 s.
//
//   auto center = NowPlayingCenter::make({.client = client, .contentController = content,
//                                         .isDovezMusicSupported = controller.isDovezMusicSupported()});
//   mainQueue().async([&] { center->activate(); });
//   auto token = center->coalescedLocalNowPlayingInfoPublisher().sink(show);
//   center->togglePlaying();

#include "now-playing/bridge/NowPlayingDiskLog.hpp"
#include "now-playing/center/NowPlayingInvalidationPolicy.hpp"
#include "now-playing/center/PlaybackRelayClient.hpp"
#include "now-playing/launcher/PlayableContent.hpp"
#include "now-playing/model/NowPlayingContainer.hpp"

#include "WexFoundation/Concurrency/AsyncStream.hpp"
#include "WexFoundation/Concurrency/Published.hpp"
#include "platform/dispatch/BackgroundActivityScheduler.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::workspace {
class Workspace;
}

namespace WexNowPlaying {

class NowPlayingContentController;

class NowPlayingCenter;

class NowPlayingEventsProvider {
public:
    virtual ~NowPlayingEventsProvider() = default;
    struct Event;
    virtual WexFoundation::AsyncStream<Event> events() = 0;
};

// infoChanged(oldInfo:newInfo:), the one kind of event.
struct NowPlayingEventsProvider::Event {
    std::optional<NowPlayingInfo> oldInfo;
    std::optional<NowPlayingInfo> newInfo;
    friend bool operator==(const Event&, const Event&) = default;
};

class NowPlayingCenter final : public NowPlayingEventsProvider, public std::enable_shared_from_this<NowPlayingCenter> {
public:
    using Event = NowPlayingEventsProvider::Event;
    using CommandResult = PlaybackRelayClient::CommandResult;
    using ProcessFilter = std::function<bool(const NowPlayingProcessData&)>;

    struct OriginUpdate {
        NowPlayingOriginData origin;
        std::optional<WexBase::Value::Dictionary> info;
        std::optional<NowPlayingProcessData> process;
        std::optional<std::vector<NowPlayingCommandData>> supportedCommands;
    };

    struct Options {
        // The relay's client; required.
        std::shared_ptr<PlaybackRelayClient> client{};
        // platform::dispatch::mainQueue() when absent.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
        // A DesktopWorkspace when null: running checks and terminations.
        std::shared_ptr<platform::workspace::Workspace> workspace{};
        // Required.
        std::shared_ptr<NowPlayingContentController> contentController{};
        // The invalidation scheduler's clock and hooks (boot time when no clock).
        platform::dispatch::BackgroundActivityScheduler::Options scheduler{};
        // The current date (WexBase::Date::now when empty).
        std::function<WexBase::Date()> now{};
        // One SafariNowPlayingInvalidationPolicy on `now` when absent.
        std::optional<std::vector<std::shared_ptr<const NowPlayingInvalidationPolicy>>> invalidationPolicies{};
        // NowPlayingInfo::invalidationPoliciesEnabled() when absent.
        std::optional<bool> invalidationPoliciesEnabled{};
        // isRunningInWexloHelper() when absent.
        std::optional<bool> isRunningInHelper{};
        // The now-playing controller's isDovezMusicSupported(); required.
        std::optional<bool> isDovezMusicSupported{};
    };

    static constexpr auto coalescingInterval = std::chrono::milliseconds(50);
    static constexpr std::size_t coalescingCount = 3;
    static constexpr double expirationInterval = 300;
    static constexpr double expirationTolerance = 120;
    static constexpr auto terminationGrace = std::chrono::seconds(1);
    static constexpr auto fetchTimeout = std::chrono::seconds(1);

    // Starts nothing. Throws std::invalid_argument when a required option is missing.
    static std::shared_ptr<NowPlayingCenter> make(Options options);
    ~NowPlayingCenter() override;

    // Starts the center; a second call does nothing. On the main queue.
    void activate();

    void setShouldIgnoreProcessUpdate(ProcessFilter filter);

    std::optional<NowPlayingContainer> localContainer() const { return localContainer_.value(); }
    std::optional<NowPlayingInfo> coalescedLocalNowPlayingInfo() const { return coalescedLocalNowPlayingInfo_.value(); }
    std::vector<NowPlayingContainer> containers() const { return containers_.value(); }
    std::map<std::int64_t, NowPlayingContainer> containersByID() const { return containersByID_.value(); }
    std::optional<NowPlayingInfo> previousLocalInfo() const;

    WexFoundation::Publisher<std::optional<NowPlayingContainer>> localContainerPublisher() const { return localContainer_; }
    WexFoundation::Publisher<std::optional<NowPlayingInfo>> coalescedLocalNowPlayingInfoPublisher() const {
        return coalescedLocalNowPlayingInfo_;
    }
    WexFoundation::Publisher<std::vector<NowPlayingContainer>> containersPublisher() const { return containers_; }
    WexFoundation::Publisher<std::map<std::int64_t, NowPlayingContainer>> containersByIDPublisher() const {
        return containersByID_;
    }

    // Changes of the coalesced local info, the current one first; only in the
    // helper: elsewhere the stream finishes at once. On the main queue.
    WexFoundation::AsyncStream<Event> events() override;

    // The first present coalesced info, or none after 1 s; the completion runs
    // once, on the main queue. Activates the center.
    void fetchLocalNowPlayingInfo(std::function<void(std::optional<NowPlayingInfo>)> completion);
    // Blocks for at most 1 s; never call it on the main queue.
    std::optional<NowPlayingInfo> fetchLocalNowPlayingInfo();

    // Throws TextError "Not Supported" while the Music player is unsupported,
    // "System playback queue request generation failed" for content without
    // a request, or the client's error. Blocks: call it off the main queue.
    template <PlayableContent Content>
    void play(const Content& content) {
        playRequest(content.systemPlaybackQueueRequest());
    }
    // Blocks until the client's refresh ends; never throws.
    void refreshLocalOrigin();
    // Blocks; throws the client's error unchanged.
    CommandResult send(const NowPlayingCommand& command, const NowPlayingContainer& container);
    CommandResult send(const NowPlayingCommand& command, std::int64_t originID);

    // Media control on the local origin (each returns at once).
    NowPlayingCommand backCommand(std::int64_t interval) const;
    NowPlayingCommand forwardCommand(std::int64_t interval) const;
    void togglePlaying();
    void back(std::int64_t interval);
    void forward(std::int64_t interval);
    // The position as given; the media-remote layer clamps it.
    void seek(double position);
    // Routes play/pause, skips and seeks to the operations above; sends any
    // other command unchanged. A skip whose interval is not finite or does not
    // fit whole seconds in 64 bits is refused with an error line.
    void send(const NowPlayingCommand& command);
    void sendRaw(const NowPlayingCommand& command);
    // Blocks; throws TextError "No local container" or the client's error.
    // Like and dislike refresh the local origin before returning.
    CommandResult sendRawLocalCommand(const NowPlayingCommand& command);

    // The steps below run on the main queue; public for the tests and tools.
    void processOriginUpdate(const OriginUpdate& update);
    void handleAvailableOrigins(const std::optional<std::vector<NowPlayingOriginData>>& origins);
    static std::optional<NowPlayingInfo> coalesceLocalInfo(const std::vector<std::optional<NowPlayingInfo>>& group);
    bool isValid(const NowPlayingInfo& info, const NowPlayingContainer& container) const;
    void handlePlaybackStateChange(std::int64_t originID, MRPlaybackState state);
    void handleApplicationTermination(const std::string& bundleIdentifier);
    bool clearStaleLocalInfoIfNeeded(const std::string& reason);
    void runExpirationCheck();

    const platform::dispatch::BackgroundActivityScheduler& invalidationScheduler() const { return *scheduler_; }
    // The queue the center's state belongs to.
    const platform::dispatch::DispatchQueue& mainQueue() const { return mainQueue_; }

private:
    explicit NowPlayingCenter(Options options);

    void playRequest(const std::optional<NowPlayingSystemPlaybackQueueRequest>& request);
    // Stores a container now (re-deriving containers and the local container
    // and feeding the chain), or on the next main-queue turn.
    void store(const NowPlayingContainer& container);
    void storeLater(const NowPlayingContainer& container);
    void setCoalescedLocalInfo(std::optional<NowPlayingInfo> info);
    void clearLocalInfo();
    // Refreshes the origin on the task pool.
    void refreshLater(std::int64_t originID);
    // Sends on the task pool; logs a failure.
    void sendInBackground(const NowPlayingCommand& command);
    WexBase::Date now() const;

    const NowPlayingDiskLog logger_;
    const std::shared_ptr<PlaybackRelayClient> client_;
    const platform::dispatch::DispatchQueue mainQueue_;
    const std::shared_ptr<platform::workspace::Workspace> workspace_;
    const std::shared_ptr<NowPlayingContentController> contentController_;
    const std::function<WexBase::Date()> now_;
    const std::vector<std::shared_ptr<const NowPlayingInvalidationPolicy>> invalidationPolicies_;
    const bool policiesEnabled_;
    const bool runningInHelper_;
    const bool dovezMusicSupported_;
    const std::unique_ptr<platform::dispatch::BackgroundActivityScheduler> scheduler_;

    WexFoundation::Published<std::optional<NowPlayingContainer>> localContainer_{std::nullopt};
    WexFoundation::Published<std::optional<NowPlayingInfo>> coalescedLocalNowPlayingInfo_{std::nullopt};
    WexFoundation::Published<std::vector<NowPlayingContainer>> containers_{};
    WexFoundation::Published<std::map<std::int64_t, NowPlayingContainer>> containersByID_{};
    WexFoundation::Subject<OriginUpdate> originInfoSubject_;
    // The local container's info after every store: the coalescing chain's input.
    WexFoundation::Subject<std::optional<NowPlayingInfo>> localInfoSubject_;

    // Main-queue state.
    // What containersByID publishes, read here without copying the whole map.
    std::map<std::int64_t, NowPlayingContainer> byID_;
    ProcessFilter shouldIgnoreProcessUpdate_;
    std::optional<NowPlayingInfo> previousLocalInfo_;
    bool activated_ = false;
    std::vector<WexBase::Cancellable> cancellables_;
};

} // namespace WexNowPlaying
