#pragma once

// The process's client of the now-playing service: it connects, asks the
// service to activate, hands every pushed message to a closure on the main
// queue, and offers three requests (a media command, a Music playback
// request, an origin refresh).
//
// GUARANTEES
// - Pushed messages are accepted only from the service's checked owner (the
//   XPC layer's peer check); each is logged as it arrives and handed to its
//   closure on the main queue, in arrival order. The closure is read at that
//   moment; a message whose closure is not set is dropped after its line.
// - After activate(), every connection (the first, and each one after the
//   service restarted) is sent "activate" once, so the service pushes its
//   whole state again. "Failed" while active runs activation again.
// - The three requests block their caller (off the main queue, which makes
//   their XPC call) for at most their own time-out; a service that cannot be
//   reached gives the XPC layer's error, never a wait without end.
//
//   auto client = PlaybackRelayClient::make();
//   client->setPlaybackStateChanged([](std::int64_t origin, MRPlaybackState state) { ... });
//   client->activate();
//   auto result = client->sendCommand(NowPlayingCommand::pause(), origin);   // on a worker thread

#include "now-playing/bridge/NowPlayingDiskLog.hpp"
#include "now-playing/center/NowPlayingClientProtocol.hpp"
#include "now-playing/model/NowPlayingCommand.hpp"
#include "now-playing/model/NowPlayingSystemPlaybackQueueRequest.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCConnectionState.hpp"
#include "platform/xpc/BusServiceAddress.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexNowPlaying {

class PlaybackRelayClient final : public NowPlayingClientProtocol,
                                  public std::enable_shared_from_this<PlaybackRelayClient> {
public:
    struct Options {
        // Default: XPCServiceID::nowPlaying().
        std::optional<platform::xpc::BusServiceAddress> service{};
        // Default: the session bus.
        platform::xpc::TransportFactory transport{};
        // Where closures and connection states are handled. Default: the main queue.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
        std::chrono::milliseconds connectTimeout{10000};
        // sendCommand() and refreshOriginID().
        std::chrono::milliseconds requestTimeout{10000};
        std::chrono::milliseconds playbackRequestTimeout{30000};
    };

    using AvailableOriginsChanged = std::function<void(std::vector<NowPlayingOriginData>)>;
    using OriginNowPlayingInfoChanged =
        std::function<void(NowPlayingOriginData, std::optional<WexBase::Value::Dictionary>,
                           std::optional<NowPlayingProcessData>, std::optional<std::vector<NowPlayingCommandData>>)>;
    using ActiveOriginChanged = std::function<void(std::int64_t)>;
    using PlaybackStateChanged = std::function<void(std::int64_t, MRPlaybackState)>;
    // A command's outcome as the origin reports it ("statuses": [...]).
    using CommandResult = std::map<std::string, WexBase::Value::Array>;

    // Not connected until activate().
    static std::shared_ptr<PlaybackRelayClient> make();
    static std::shared_ptr<PlaybackRelayClient> make(Options options);
    ~PlaybackRelayClient() override;

    // Connects and asks the service to activate; a second call only logs.
    void activate();

    // Throws the service's error (a WexBase::DomainError: "NowPlayingController"
    // -1 for an unknown origin ...) or the XPC layer's XPCError. Nothing when the
    // service answered no outcome, or one whose values are not all arrays.
    std::optional<CommandResult> sendCommand(const NowPlayingCommand& command, std::int64_t originID);
    // Throws as sendCommand().
    void performPlaybackRequest(const NowPlayingSystemPlaybackQueueRequest& request);
    // Never throws: a failure is logged.
    void refreshOriginID(std::int64_t originID);

    void setAvailableOriginsChanged(AvailableOriginsChanged closure);
    void setOriginNowPlayingInfoChanged(OriginNowPlayingInfoChanged closure);
    void setActiveOriginChanged(ActiveOriginChanged closure);
    void setPlaybackStateChanged(PlaybackStateChanged closure);

    // NowPlayingClientProtocol: the service's pushes.
    void nowPlayingAvailableOriginsChanged(std::vector<NowPlayingOriginData> origins) override;
    void nowPlayingActiveOriginChanged(std::int64_t originID) override;
    void nowPlayingOriginNowPlayingInfoChanged(NowPlayingOriginData origin,
                                               std::optional<WexBase::Value::Dictionary> info,
                                               std::optional<NowPlayingProcessData> processData,
                                               std::optional<std::vector<NowPlayingCommandData>> supportedCommands) override;
    void nowPlayingPlaybackStateChanged(std::int64_t originID, MRPlaybackState state) override;

    // The name of a state in the log: "Connected", "Not Connected", "Disconnected", "Failed".
    static const char* logName(platform::xpc::XPCConnectionState state);

private:
    explicit PlaybackRelayClient(Options options);

    // The connection, made on first use.
    std::shared_ptr<platform::xpc::XPCClient> connection();
    void handleConnectionState(platform::xpc::XPCConnectionState state);
    // Sends "activate" unless the service's present owner was sent it.
    void activateConnection(const platform::xpc::XPCRemoteObject& service);
    // Runs work with this client on the main queue, unless the client is gone by then.
    void withSelfOnMainQueue(std::function<void(PlaybackRelayClient&)> work);

    const NowPlayingDiskLog logger_;
    const Options options_;
    const platform::dispatch::DispatchQueue mainQueue_;
    const platform::dispatch::DispatchQueue queue_;

    mutable WexBase::UnfairLock mutex_;
    bool activated_ WEX_GUARDED_BY(mutex_) = false;
    // The service process (its unique bus name) last sent "activate": each
    // owner hears it once, whatever order the connection states arrive in.
    std::string activatedOwner_ WEX_GUARDED_BY(mutex_);
    std::shared_ptr<platform::xpc::XPCClient> xpc_ WEX_GUARDED_BY(mutex_);
    std::optional<WexBase::Cancellable> stateSubscription_ WEX_GUARDED_BY(mutex_);

    struct Closures {
        AvailableOriginsChanged availableOriginsChanged;
        OriginNowPlayingInfoChanged originNowPlayingInfoChanged;
        ActiveOriginChanged activeOriginChanged;
        PlaybackStateChanged playbackStateChanged;
    };
    // Sets one closure, or reads it as it is now.
    template <class Closure>
    void setClosure(Closure Closures::*member, Closure closure);
    template <class Closure>
    Closure closure(Closure Closures::*member) const;

    mutable WexBase::UnfairLock closuresMutex_;
    Closures closures_ WEX_GUARDED_BY(closuresMutex_);
};

} // namespace WexNowPlaying
