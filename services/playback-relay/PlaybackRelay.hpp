#pragma once

// The now-playing service's one object: it serves PlaybackRelayProtocol to
// checked clients and forwards the controller's events to every connected
// client.
//
// GUARANTEES
// - Requests run on the serial "NowPlayingXPC" queue and go straight to the
//   controller; its answers and errors travel back unchanged.
// - Every push is sent on the main queue, to the clients in the order the
//   server lists them (the order they connected), so clients hear events in
//   the order they were produced there.
// - Info changes are coalesced on the main queue: a batch closes when it
//   holds 5 changes or 50 ms after its first; of each batch, the last change
//   of each origin is forwarded, origins in ascending order of id.
// - activate() installs the controller's callbacks once, and every time asks
//   the controller to push the state of every registered origin.
//
//   auto relay = PlaybackRelay::make({.controller = controller, .authenticator = authenticator});
//   relay->startInfoCoalescing();
//   relay->resume();   // serves from now on

#include "now-playing/bridge/NowPlayingDiskLog.hpp"
#include "now-playing/center/PlaybackRelayInterface.hpp"
#include "services/playback-relay/PlaybackRelayController.hpp"

#include "WexFoundation/Concurrency/Subject.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCConnectionAuthenticator.hpp"
#include "platform/xpc/XPCServer.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <tuple>

namespace WexNowPlaying {

class PlaybackRelay final : public PlaybackRelayProtocol, public std::enable_shared_from_this<PlaybackRelay> {
public:
    struct Options {
        std::shared_ptr<PlaybackRelayController> controller;
        // Who may call (the runtime's WexloServiceConnectionAuthenticator).
        std::shared_ptr<platform::xpc::XPCConnectionAuthenticator> authenticator{};
        // Default: the session bus.
        platform::xpc::TransportFactory transport{};
        // Default: the main queue.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
        // Told when the server stops serving (the bus connection was lost).
        std::function<void()> onInvalidated{};
        // Told once no client has been connected for the on-demand idle
        // time (kOnDemandServiceIdleTime), from resume() on.
        std::function<void()> onIdle{};
    };

    // One info change as the controller reports it.
    using InfoChange = std::tuple<NowPlayingOriginData, std::optional<WexBase::Value::Dictionary>,
                                  std::optional<NowPlayingProcessData>, std::optional<std::vector<NowPlayingCommandData>>>;

    static constexpr std::chrono::milliseconds kInfoCoalescingInterval{50};
    static constexpr std::size_t kInfoCoalescingCount = 5;

    // Throws std::invalid_argument without a controller or an authenticator.
    static std::shared_ptr<PlaybackRelay> make(Options options);
    ~PlaybackRelay() override;

    const NowPlayingDiskLog& logger() const { return logger_; }

    // Collects infoChangedSubject's changes on the main queue (once).
    void startInfoCoalescing();
    // Makes the server (service XPCServiceID::nowPlaying()) and starts serving.
    // Throws XPCError when the name is taken or there is no bus.
    void resume();
    void invalidate();

    // PlaybackRelayProtocol, on the service queue.
    void latestNowPlayingInfoForOrigin(std::int64_t originID, InfoReply reply) override;
    void sendCommand(const NowPlayingCommandData& command, std::int64_t originID, CommandReply reply) override;
    void performPlaybackRequest(const NowPlayingSystemPlaybackQueueRequest& request, ErrorReply reply) override;
    void refreshOrigin(std::int64_t originID, std::function<void()> reply) override;
    void activate() override;

private:
    explicit PlaybackRelay(Options options);
    // The server, made on first use.
    platform::xpc::XPCServer& server();
    void installControllerCallbacks();
    // On the main queue: the last change of each origin of the batch.
    void forwardInfoChanges(const std::vector<InfoChange>& batch);
    void sendToClients(NowPlayingClientMessage message);

    const NowPlayingDiskLog logger_;
    const Options options_;
    const platform::dispatch::DispatchQueue mainQueue_;
    const platform::dispatch::DispatchQueue serviceQueue_;
    const std::shared_ptr<PlaybackRelayController> controller_;
    WexFoundation::Subject<InfoChange> infoChangedSubject_;

    mutable WexBase::UnfairLock mutex_;
    std::unique_ptr<platform::xpc::XPCServer> xpc_ WEX_GUARDED_BY(mutex_);
    std::optional<WexBase::Cancellable> cancellables_ WEX_GUARDED_BY(mutex_);
    WexBase::Cancellable idleObservation_ WEX_GUARDED_BY(mutex_);
    bool activated_ WEX_GUARDED_BY(mutex_) = false;
};

} // namespace WexNowPlaying
