/*
 * Connects to the now-playing service over XPC on first use, sends it blocking requests and passes
 * its reports on to closures. A request makes its call on the main queue while the caller waits
 * for the answer or the time-out. Reports travel the other way: each hops to the main queue, where
 * the closure set at that moment is looked up and called. One lock guards the connection and
 * activation state, another the closures. Activation and connection states work together, so that
 * a newly connected service is told to activate once and a failed connection starts the activation
 * over.
 */
#include "now-playing/center/PlaybackRelayClient.hpp"

#include "now-playing/center/PlaybackRelayInterface.hpp"

#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/xpc/XPCError.hpp"

#include <fmt/format.h>

namespace WexNowPlaying {

using platform::xpc::XPCConnectionState;
using platform::xpc::XPCContinuation;
using platform::xpc::XPCRemoteObject;

namespace {

// Runs body with the service on the main queue and waits, off it, for the
// continuation's result (at most timeout).
template <class T>
T requestOnMainQueue(platform::xpc::XPCClient& xpc, const platform::dispatch::DispatchQueue& mainQueue,
                     const char* function, std::chrono::milliseconds timeout,
                     std::function<void(const PlaybackRelayProxy&, XPCContinuation<T>)> body) {
    // The proxy, the continuation and the body are copied into the call, because a queued call may
    // run after this lambda has returned. Already on the main queue, it is made inline instead of
    // waiting for another turn.
    return xpc.withContinuation<T>(function, timeout, [&](const XPCRemoteObject& service, XPCContinuation<T> done) {
        auto call = [proxy = PlaybackRelayProxy(service), done, body] { body(proxy, done); };
        if (mainQueue.isCurrent()) call();
        else mainQueue.async(std::move(call));
    });
}

} // namespace

std::shared_ptr<PlaybackRelayClient> PlaybackRelayClient::make() { return make(Options{}); }

std::shared_ptr<PlaybackRelayClient> PlaybackRelayClient::make(Options options) {
    // Messages and queued work find the client through weak_from_this(), which needs an owning
    // shared_ptr, so construction goes through here.
    return std::shared_ptr<PlaybackRelayClient>(new PlaybackRelayClient(std::move(options)));
}

// mainQueue_ is read from options_, not from the moved-from parameter, so options_ must stay
// declared before mainQueue_ in the class. No connection is made yet.
PlaybackRelayClient::PlaybackRelayClient(Options options)
    : logger_(std::string(NowPlayingLogPrefix::client)),
      options_(std::move(options)),
      mainQueue_(options_.mainQueue ? *options_.mainQueue : platform::dispatch::mainQueue()),
      queue_("PlaybackRelayClient", {.qualityOfService = platform::dispatch::QualityOfService::userInitiated}) {}

PlaybackRelayClient::~PlaybackRelayClient() {
    std::shared_ptr<platform::xpc::XPCClient> xpc;
    {
        // Ends the state observation and takes the connection out under the lock, but invalidates
        // it after the release, so that a callback needing mutex_ cannot deadlock.
        WexBase::UnfairLockGuard lock(mutex_);
        stateSubscription_.reset();
        xpc = std::move(xpc_);
    }
    if (xpc) xpc->invalidate();
}

const char* PlaybackRelayClient::logName(XPCConnectionState state) {
    switch (state) {
    case XPCConnectionState::connected: return "Connected";
    case XPCConnectionState::notConnected: return "Not Connected";
    case XPCConnectionState::disconnected: return "Disconnected";
    case XPCConnectionState::failed: return "Failed";
    }
    // Reached only by a value outside the four named states, which still needs a name for the log.
    return "Unknown";
}

// Creates the XPC client on the first call and returns the same one afterwards; the lock keeps two
// first callers from making two. It takes mutex_ itself, so callers must not hold it.
std::shared_ptr<platform::xpc::XPCClient> PlaybackRelayClient::connection() {
    WexBase::UnfairLockGuard lock(mutex_);
    if (!xpc_) {
        auto object = std::make_shared<platform::xpc::XPCExportedObject>();
        // The exported object gets a weak reference: this client owns the connection, which owns
        // the object, and a strong one would close a cycle.
        configureNowPlayingClientInterface(*object, weak_from_this());
        xpc_ = std::make_shared<platform::xpc::XPCClient>(
            options_.service ? *options_.service : WexFoundation::XPCServiceID::nowPlaying(),
            platform::xpc::XPCClient::Options{.reconnectAutomatically = true,
                                              .clientObject = std::move(object),
                                              .queue = queue_,
                                              .connectTimeout = options_.connectTimeout,
                                              .transport = options_.transport});
    }
    return xpc_;
}

void PlaybackRelayClient::activate() {
    logger_.log("Activate");
    {
        WexBase::UnfairLockGuard lock(mutex_);
        // The flag is set before any connecting, so of two simultaneous calls one goes on. It
        // stays set until a failed state clears it.
        if (activated_) return;
        activated_ = true;
    }
    auto xpc = connection();
    bool subscribe = false;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        // The empty placeholder claims the subscription under the lock, while observing itself
        // happens outside it. An activation after a failure finds the slot taken and does not
        // subscribe a second time.
        subscribe = !stateSubscription_;
        if (subscribe) stateSubscription_.emplace();
    }
    if (subscribe) {
        // The state at this moment first, then every change, each handled on the main queue.
        withSelfOnMainQueue([state = xpc->state()](PlaybackRelayClient& self) { self.handleConnectionState(state); });
        // The observer holds the client weakly, since the client itself stores the token.
        auto token = xpc->observeState([weak = weak_from_this()](XPCConnectionState state) {
            if (auto self = weak.lock()) {
                self->withSelfOnMainQueue([state](PlaybackRelayClient& client) { client.handleConnectionState(state); });
            }
        });
        WexBase::UnfairLockGuard lock(mutex_);
        stateSubscription_ = std::move(token);
    }
    // Connecting comes after observing, so the states it brings about reach handleConnectionState.
    xpc->connect();
    // Without a service the client waits for the connection's states; "Failed" activates again.
    if (auto service = xpc->serviceObject()) activateConnection(*service);
}

// Sends "activate" at most once in a row to the same bus name. Both activate() and the connected
// state may get here for one connection: the first call records name A and sends, the second finds
// A and returns, and a service back under name B is told again.
void PlaybackRelayClient::activateConnection(const XPCRemoteObject& service) {
    {
        WexBase::UnfairLockGuard lock(mutex_);
        auto owner = service.endpoint().busName;
        if (owner == activatedOwner_) return;
        activatedOwner_ = std::move(owner);
    }
    // Sent after the lock is released; the name was recorded before, so a parallel call already
    // sees it.
    PlaybackRelayProxy(service).activate();
}

void PlaybackRelayClient::handleConnectionState(XPCConnectionState state) {
    logger_.log(fmt::format("XPC connection state: {}.", logName(state)));
    bool reactivate = false;
    std::shared_ptr<platform::xpc::XPCClient> xpc;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        // Both resets are needed: with activated_ still set, activate() would return at once, and
        // with the old owner kept, a service under the same bus name would not be told again. A
        // failure before any activation is only logged.
        if (state == XPCConnectionState::failed && activated_) {
            activated_ = false;
            activatedOwner_.clear();
            reactivate = true;
        }
        xpc = xpc_;
    }
    if (reactivate) {
        logger_.log("XPC connection failed, reactivating...");
        // Called with the lock released, because activate() takes mutex_ again. It reuses the
        // existing connection object and calls connect() on it.
        activate();
        return;
    }
    // A new connection (the service restarted) hears "activate" too, or the
    // restarted service would stay inactive.
    bool active = false;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        active = activated_;
    }
    if (state == XPCConnectionState::connected && active && xpc) {
        // The state was handled a main-queue turn after it was reported, so the service object may
        // be gone again; then nothing is sent.
        if (auto service = xpc->serviceObject()) activateConnection(*service);
    }
}

// Blocks until the service answers, then turns the answer into lists by key. The result is absent
// when the service gives no outcome or one of an unexpected shape; an error reported by the
// service goes to the continuation instead.
std::optional<PlaybackRelayClient::CommandResult> PlaybackRelayClient::sendCommand(const NowPlayingCommand& command,
                                                                                    std::int64_t originID) {
    using Outcome = std::optional<WexBase::Value::Dictionary>;
    const NowPlayingCommandData data(command);
    const auto outcome = requestOnMainQueue<Outcome>(
        *connection(), mainQueue_, "sendCommand(_:toOriginID:)", options_.requestTimeout,
        [data, originID, timeout = options_.requestTimeout](const PlaybackRelayProxy& service,
                                                            XPCContinuation<Outcome> done) {
            // The time-out is used twice, for the proxy's call and for the wait around it. The
            // callback owns a copy of the continuation, since the answer may come after this
            // lambda has returned.
            service.sendCommand(data, originID, timeout, [done](Outcome result, std::exception_ptr error) {
                if (error) done.fail(error);
                else done.resume(std::move(result));
            });
        });
    if (!outcome) return std::nullopt;
    CommandResult result;
    for (const auto& entry : *outcome) {
        const auto* array = entry.value.arrayValue();
        // One entry that is not an array voids the whole answer: with a list under "a" and a
        // number under "b" the result is absent, not just the list for "a".
        if (!array) return std::nullopt;
        result.emplace(entry.key, *array);
    }
    return result;
}

// Has a time-out of its own, separate from the one for commands and refreshes. Success carries no
// value; a reported error goes to the continuation.
void PlaybackRelayClient::performPlaybackRequest(const NowPlayingSystemPlaybackQueueRequest& request) {
    requestOnMainQueue<void>(*connection(), mainQueue_, "performPlaybackRequest(_:)", options_.playbackRequestTimeout,
                             [request, timeout = options_.playbackRequestTimeout](const PlaybackRelayProxy& service,
                                                                                  XPCContinuation<void> done) {
                                 service.performPlaybackRequest(request, timeout, [done](std::exception_ptr error) {
                                     if (error) done.fail(error);
                                     else done.resume();
                                 });
                             });
}

// Blocks like the other requests but logs the error instead of passing it on, so a caller such as
// the center's like command can still return its own result.
void PlaybackRelayClient::refreshOriginID(std::int64_t originID) {
    try {
        requestOnMainQueue<void>(*connection(), mainQueue_, "refreshOriginID(_:)", options_.requestTimeout,
                                 [originID, timeout = options_.requestTimeout](const PlaybackRelayProxy& service,
                                                                               XPCContinuation<void> done) {
                                     service.refreshOrigin(originID, timeout, [done](std::exception_ptr error) {
                                         if (error) done.fail(error);
                                         else done.resume();
                                     });
                                 });
    } catch (const std::exception& error) {
        logger_.errorLog(fmt::format("Origin refresh failed for #{} - {}", originID, error.what()));
    }
}

// The member pointer picks the closure to replace, so all setters share one locked assignment.
template <class Closure>
void PlaybackRelayClient::setClosure(Closure Closures::*member, Closure closure) {
    WexBase::UnfairLockGuard lock(closuresMutex_);
    closures_.*member = std::move(closure);
}

// Returns a copy, so the closure runs with the lock released and may itself set closures without
// deadlocking.
template <class Closure>
Closure PlaybackRelayClient::closure(Closure Closures::*member) const {
    WexBase::UnfairLockGuard lock(closuresMutex_);
    return closures_.*member;
}

// Replaces the earlier closure; an empty one turns the notification off, as the delivery tests it
// before calling.
void PlaybackRelayClient::setAvailableOriginsChanged(AvailableOriginsChanged closure) {
    setClosure(&Closures::availableOriginsChanged, std::move(closure));
}

void PlaybackRelayClient::setOriginNowPlayingInfoChanged(OriginNowPlayingInfoChanged closure) {
    setClosure(&Closures::originNowPlayingInfoChanged, std::move(closure));
}

void PlaybackRelayClient::setActiveOriginChanged(ActiveOriginChanged closure) {
    setClosure(&Closures::activeOriginChanged, std::move(closure));
}

void PlaybackRelayClient::setPlaybackStateChanged(PlaybackStateChanged closure) {
    setClosure(&Closures::playbackStateChanged, std::move(closure));
}

// Queues the work even when already on the main queue, so it does not run inside the caller's own
// call. Work still waiting when the client is destroyed is dropped.
void PlaybackRelayClient::withSelfOnMainQueue(std::function<void(PlaybackRelayClient&)> work) {
    mainQueue_.async([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void PlaybackRelayClient::nowPlayingAvailableOriginsChanged(std::vector<NowPlayingOriginData> origins) {
    logger_.log(fmt::format("Available origins changed with {} origins.", origins.size()));
    withSelfOnMainQueue([origins = std::move(origins)](PlaybackRelayClient& self) {
        // The lookup happens in this turn and not on arrival, so a closure set in the meantime
        // still gets the message; with none set it was only logged.
        if (auto closure = self.closure(&Closures::availableOriginsChanged)) closure(origins);
    });
}

void PlaybackRelayClient::nowPlayingActiveOriginChanged(std::int64_t originID) {
    logger_.log(fmt::format("Active origin changed to #{}.", originID));
    withSelfOnMainQueue([originID](PlaybackRelayClient& self) {
        if (auto closure = self.closure(&Closures::activeOriginChanged)) closure(originID);
    });
}

void PlaybackRelayClient::nowPlayingOriginNowPlayingInfoChanged(
    NowPlayingOriginData origin, std::optional<WexBase::Value::Dictionary> info,
    std::optional<NowPlayingProcessData> processData, std::optional<std::vector<NowPlayingCommandData>> supportedCommands) {
    logger_.log(fmt::format("Origin data changed for #{}", origin.id));
    // A std::function has to be copyable, and copying it would copy the info dictionary and the
    // command list. Sharing the message avoids that and lets the const lambda move its parts out.
    auto message = std::make_shared<std::tuple<NowPlayingOriginData, std::optional<WexBase::Value::Dictionary>,
                                               std::optional<NowPlayingProcessData>,
                                               std::optional<std::vector<NowPlayingCommandData>>>>(
        std::move(origin), std::move(info), std::move(processData), std::move(supportedCommands));
    withSelfOnMainQueue([message](PlaybackRelayClient& self) {
        // Moving out empties the message, which is fine because the work runs once.
        if (auto closure = self.closure(&Closures::originNowPlayingInfoChanged)) std::apply(closure, std::move(*message));
    });
}

void PlaybackRelayClient::nowPlayingPlaybackStateChanged(std::int64_t originID, MRPlaybackState state) {
    logger_.log(fmt::format("Playback state changed for #{}: {}", originID, state));
    withSelfOnMainQueue([originID, state](PlaybackRelayClient& self) {
        // An id and a state are cheap to copy, so this report needs no shared message.
        if (auto closure = self.closure(&Closures::playbackStateChanged)) closure(originID, state);
    });
}

} // namespace WexNowPlaying
