/*
 * Serves one exported object under a bus name and lets a message through only once its sender has
 * been checked. A sender's record starts either when the bus announces the connection or at its
 * first message; an inspection result turns it into a lasting verdict, and messages held meanwhile
 * are then dispatched or refused. Connect and disconnect messages are answered here and maintain
 * the client list and the idle count, while other messages are queued for the exported object. The
 * public class only forwards to a shared Impl, whose mutable state sits behind one lock. Nothing
 * is served until resume() has installed a transport.
 */
#include "platform/xpc/XPCServer.hpp"

#include "platform/xpc/detail/Log.hpp"
#include "platform/xpc/detail/Protocol.hpp"

#include "WexBase/UnfairLock.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

namespace platform::xpc {

namespace {

constexpr const char* kServerLogCategory = "XPCServer";
// Messages kept (still encoded) for a peer while it is being checked; a peer
// that sends more before the check ends is refused those. Checks start when
// the bus announces a connection, so a peer seldom has to wait at all.
constexpr std::size_t kMaxWaitingMessages = 32;

} // namespace

class XPCServer::Impl : public std::enable_shared_from_this<Impl> {
public:
    // Options is stored first and the policy and queue are then read from the stored copy, because
    // the parameter has been moved from by that time. The name check uses service_ for the same
    // reason.
    Impl(BusServiceAddress service, std::shared_ptr<XPCExportedObject> serviceObject,
         std::shared_ptr<XPCConnectionAuthenticator> authenticator, Options options)
        : service_(std::move(service)), serviceObject_(std::move(serviceObject)),
          authenticator_(std::move(authenticator)), options_(std::move(options)),
          policy_(options_.peerPolicy ? *options_.peerPolicy : PeerPolicy::standard()),
          queue_(options_.queue.value_or(platform::dispatch::DispatchQueue("XPCServer"))) {
        if (service_.kind() == BusServiceAddress::Kind::endpoint || !isValidBusName(service_.name())) {
            throw XPCError(XPCError::Code::invalidArguments, "A server needs a bus name, not " + service_.description());
        }
    }

    const BusServiceAddress& service() const { return service_; }

    // Can be called again after a failed claim or a lost bus, since both leave transport_ empty.
    // After invalidate() it does nothing.
    void resume() {
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (transport_ || invalidated_) return;
        }
        auto transport = options_.transport ? options_.transport() : Transport::sessionBus();
        // The handlers hold the Impl weakly: the Impl owns the transport, so a strong pointer kept
        // there would form a cycle and neither would be freed.
        std::weak_ptr<Impl> weak = weak_from_this();
        transport->setNameOwnerHandler([weak](const auto& name, const auto& oldOwner, const auto& newOwner) {
            if (auto self = weak.lock()) self->onNameOwnerChanged(name, oldOwner, newOwner);
        });
        transport->setClosedHandler([weak] {
            if (auto self = weak.lock()) self->onClosed();
        });
        // The transport is in place before the name is taken: a client's first
        // message may arrive at once, and one that found no transport was dropped
        // unanswered (the client then waited for its time-out).
        {
            WexBase::UnfairLockGuard lock(mutex_);
            transport_ = transport;
        }
        try {
            // The object is exported before the name is claimed, so that the first caller to find
            // the name also finds the object. An instance claims its own instance name, while
            // checks and log lines keep using the plain service name.
            transport->exportObject(kServiceObjectPath, handlerFor(serviceObject_));
            transport->requestName(options_.instance
                                       ? XPCServiceInstances::instanceName(service_.name(), options_.instance->instance)
                                       : service_.name());
        } catch (...) {
            {
                WexBase::UnfairLockGuard lock(mutex_);
                // The lock was released during the claim, so transport_ may have been taken away
                // or replaced by now; only the transport this call installed is cleared.
                if (transport_ == transport) transport_.reset();
            }
            transport->close();
            throw;
        }
        detail::log(detail::LogLevel::info, kServerLogCategory, "Serving " + service_.name());
    }

    std::vector<XPCRemoteObject> clients() const {
        WexBase::UnfairLockGuard lock(mutex_);
        std::vector<std::pair<std::uint64_t, XPCRemoteObject>> ordered;
        // A client that connected without a usable object path is skipped: it counts as connected
        // for the idle check, but there is nothing to send events to.
        for (const auto& [name, record] : peers_) {
            if (record.decision != Decision::accepted || !record.callbackPath) continue;
            ordered.emplace_back(record.connectedOrder,
                                 XPCRemoteObject(std::make_shared<detail::FixedRoute>(
                                     transport_, XPCEndpoint{name, *record.callbackPath}, queue_)));
        }
        // The map is ordered by the text of the bus name, where ":1.10" comes before ":1.9", so
        // connection order has to be restored from the recorded number.
        std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<XPCRemoteObject> result;
        for (auto& [order, client] : ordered) result.push_back(std::move(client));
        return result;
    }

    XPCEndpoint getEndpoint() const {
        WexBase::UnfairLockGuard lock(mutex_);
        if (!transport_) throw XPCError(XPCError::Code::invalid, "The server of " + service_.name() + " is not serving");
        return XPCEndpoint{transport_->uniqueName(), kServiceObjectPath};
    }

    // Takes the transport and a fresh number under the lock, then exports outside it. The object
    // gets the same handler as the service object, so its callers pass the same peer check.
    std::pair<XPCEndpoint, WexBase::Cancellable> exportObject(std::shared_ptr<XPCExportedObject> object) {
        std::shared_ptr<Transport> transport;
        std::uint64_t number;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (!transport_) throw XPCError(XPCError::Code::invalid, "The server of " + service_.name() + " is not serving");
            transport = transport_;
            number = nextObject_++;
        }
        return detail::serveHandedObject(transport, number, handlerFor(std::move(object)));
    }

    void emitSignal(const std::string& member) {
        std::shared_ptr<Transport> transport;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (!transport_) throw XPCError(XPCError::Code::invalid, "The server of " + service_.name() + " is not serving");
            transport = transport_;
        }
        transport->emitSignal(kServiceObjectPath, member);
    }

    // An unknown or unaccepted owner does not throw here; the failure is stored in the route and
    // surfaces when the proxy is used. An accepted verdict is enough, so the peer need not have
    // sent a connect message. The check is made once, when the proxy is created.
    XPCRemoteObject remoteObject(const XPCEndpoint& endpoint) const {
        WexBase::UnfairLockGuard lock(mutex_);
        const auto found = peers_.find(endpoint.busName);
        std::optional<XPCError> failure;
        if (found == peers_.end() || found->second.decision != Decision::accepted) {
            failure = XPCError(XPCError::Code::refused,
                               "The endpoint " + endpoint.description() + " does not belong to a connected client");
        }
        return XPCRemoteObject(std::make_shared<detail::FixedRoute>(transport_, endpoint, queue_, failure));
    }

    void setInvalidationHandler(std::function<void()> handler) {
        WexBase::UnfairLockGuard lock(mutex_);
        invalidationHandler_ = std::move(handler);
    }

    WexBase::Cancellable observeClientDepartures(std::function<void(const std::string&)> handler) {
        std::uint64_t number = 0;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            number = nextObserver_++;
            departureHandlers_.emplace(number, std::move(handler));
        }
        // The token holds only a weak pointer and a number, so it may outlive the server and then
        // does nothing.
        return WexBase::Cancellable([weak = weak_from_this(), number] {
            if (auto self = weak.lock()) {
                WexBase::UnfairLockGuard lock(self->mutex_);
                self->departureHandlers_.erase(number);
            }
        });
    }

    WexBase::Cancellable observeIdle(std::chrono::milliseconds idleTime, std::function<void()> handler) {
        std::uint64_t number = 0;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            number = nextObserver_++;
            idleObserver_ = IdleObserver{.number = number, .idleTime = idleTime, .handler = std::move(handler)};
            // With no client connected the idle time starts now. Otherwise clientLeft() starts it
            // when the last one goes.
            if (connectedClients_ == 0) scheduleIdleCheck();
        }
        return WexBase::Cancellable([weak = weak_from_this(), number] {
            if (auto self = weak.lock()) {
                WexBase::UnfairLockGuard lock(self->mutex_);
                // A token clears only its own observer: if observer 2 has replaced observer 1,
                // dropping token 1 finds number 2 and leaves it in place.
                if (self->idleObserver_ && self->idleObserver_->number == number) self->idleObserver_.reset();
            }
        });
    }

    // Final, unlike a lost bus: invalidated_ is never cleared. The state is emptied under the lock
    // and the transport closed after it. Calls already queued for an exported object still run,
    // because they hold the object and not this server.
    void invalidate() {
        std::shared_ptr<Transport> transport;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (invalidated_) return;
            invalidated_ = true;
            transport = std::move(transport_);
            peers_.clear();
            connectedClients_ = 0;
        }
        if (transport) transport->close();
    }

private:
    // A record moves once from checking to accepted or refused and stays there until it is erased.
    enum class Decision { checking, accepted, refused };

    // One connection's verdict, kept for the connection's life: it is never
    // checked again, so a process that executes another program, or a process
    // id that passes to another process, cannot change it.
    struct PeerRecord {
        Decision decision = Decision::checking;
        XPCPeer peer;
        // Each message is kept with the object it was sent to, since one peer may address both the
        // service object and handed-out objects before its check ends.
        std::vector<std::pair<std::shared_ptr<XPCExportedObject>, IncomingMessage>> waiting;
        // True while an inspection is under way, so that the bus announcement and an early message
        // do not both start one.
        bool inspecting = false;
        // Path of the client's own object, set by its connect message and cleared by its
        // disconnect.
        std::optional<std::string> callbackPath;
        std::uint64_t connectedOrder = 0;
        // When the connection was first seen (clock ticks after boot): its
        // process cannot have started later.
        std::uint64_t firstSeen = clockTicksSinceBoot();
        std::string refusal;
        // From its connect until it disconnects or leaves the bus.
        bool connected = false;
        // Refusals are logged at a refused peer's first message, not when
        // the bus announces it: most connections on a bus never call.
        bool refusalLogged = false;
    };

    // Routes messages for object to this server, which checks their senders.
    Transport::MessageHandler handlerFor(std::shared_ptr<XPCExportedObject> object) {
        return [weak = weak_from_this(), object = std::move(object)](IncomingMessage message) {
            if (auto self = weak.lock()) self->onIncoming(object, std::move(message));
        };
    }

    std::shared_ptr<Transport> transport() const {
        WexBase::UnfairLockGuard lock(mutex_);
        return transport_;
    }

    // Every message passes the peer check of its sender first, and only then
    // are its arguments decoded; messages that arrive while the check runs
    // wait for it, in order, still encoded.
    void onIncoming(const std::shared_ptr<XPCExportedObject>& object, IncomingMessage message) {
        auto transport = this->transport();
        if (!transport) return;
        enum class Next { wait, inspect, dispatch, refuse } next = Next::refuse;
        XPCPeer peer;
        std::optional<std::string> refusalToLog;
        // Copied because the message may be moved into the waiting list below, while the
        // inspection still needs the sender's name.
        const std::string sender = message.sender;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            // Creates the record if the message came before the bus announcement, which also sets
            // firstSeen to this moment.
            auto& record = peers_[sender];
            if (record.decision == Decision::accepted) {
                next = Next::dispatch;
                // With 32 messages already waiting, the 33rd matches no branch and keeps the
                // initial choice, refuse. That answers this one message only; the check goes on
                // and the peer can still be accepted.
                peer = record.peer;
            } else if (record.decision == Decision::checking && record.waiting.size() < kMaxWaitingMessages) {
                record.waiting.emplace_back(object, std::move(message));
                next = record.inspecting ? Next::wait : Next::inspect;
                record.inspecting = true;
            } else if (record.decision == Decision::refused && !std::exchange(record.refusalLogged, true)) {
                refusalToLog = refusalText(record);
            }
        }
        if (refusalToLog) detail::log(detail::LogLevel::error, kServerLogCategory, *refusalToLog);
        // Acts after the lock is released, because dispatch() and onInspected() take it
        // themselves.
        switch (next) {
        case Next::wait: return;
        case Next::refuse: return refuse(*transport, message);
        case Next::dispatch: return dispatch(*transport, object, std::move(message), peer);
        case Next::inspect: return inspect(*transport, sender);
        }
    }

    void inspect(Transport& transport, const std::string& sender) {
        transport.inspectPeer(sender, detail::kBusQueryTimeout, [weak = weak_from_this(), sender](auto result) {
            if (auto self = weak.lock()) self->onInspected(sender, std::move(result));
        });
    }

    std::string refusalText(const PeerRecord& record) const {
        return fmt::format("Refused {} for {}: {}", record.peer.description(), service_.name(), record.refusal);
    }

    // The authenticator, then the layer's own check.
    void onInspected(const std::string& sender, std::variant<XPCPeer, XPCError> result) {
        XPCPeer peer;
        std::optional<std::string> refusal;
        if (auto* error = std::get_if<XPCError>(&result)) {
            // The inspection gave no peer, so the bus name is filled in to let the refusal text
            // say who was meant.
            peer.busName = sender;
            refusal = "it cannot be inspected: " + error->errorDescription();
        } else {
            peer = std::get<XPCPeer>(std::move(result));
            XPCConnection connection(peer);
            auto authorization = XPCConnectionAuthorization::accept;
            if (authenticator_) {
                try {
                    authorization = authenticator_->authorize(connection, service_);
                } catch (...) {
                    // An authenticator that throws counts as a rejection, so an error in it cannot
                    // let a peer in.
                    authorization = XPCConnectionAuthorization::reject;
                }
            }
            // The requirement is read after authorize() has run, because the authenticator may set
            // it on the connection.
            refusal = authorization == XPCConnectionAuthorization::reject
                          ? std::optional<std::string>("the authenticator rejected it")
                          : policy_.refusalReason(peer, connection.codeSigningRequirement());
            if (!refusal && options_.instance && sender != options_.instance->client) {
                refusal = "it is not the client that started this instance";
            }
        }
        std::vector<std::pair<std::shared_ptr<XPCExportedObject>, IncomingMessage>> waiting;
        std::optional<std::string> refusalToLog;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            const auto found = peers_.find(sender);
            // A peer that left while it was checked is forgotten already.
            if (found == peers_.end()) return;
            auto& record = found->second;
            // Both values are clock ticks since boot. With firstSeen 5000, a process started at
            // tick 5000 passes and one started at 5001 is refused, since it cannot be the one that
            // connected.
            if (!refusal && peer.startTime > record.firstSeen) {
                refusal = "its process started after it connected (the process id was reused)";
            }
            record.decision = refusal ? Decision::refused : Decision::accepted;
            record.peer = peer;
            record.refusal = refusal.value_or("");
            record.inspecting = false;
            // Takes the messages out under the lock so that they can be handled outside it, in the
            // order they arrived.
            waiting = std::exchange(record.waiting, {});
            // These messages will not pass through onIncoming() again, so the refusal is logged
            // here and marked, which keeps a later message from logging it a second time.
            if (refusal && !waiting.empty()) {
                record.refusalLogged = true;
                refusalToLog = refusalText(record);
            }
        }
        if (refusalToLog) detail::log(detail::LogLevel::error, kServerLogCategory, *refusalToLog);
        auto transport = this->transport();
        if (!transport) return;
        for (auto& [object, message] : waiting) {
            if (refusal) refuse(*transport, message);
            else dispatch(*transport, object, std::move(message), peer);
        }
    }

    // Reached only for accepted senders. Connect and disconnect are handled at once on the calling
    // thread; everything else goes to the delivery queue.
    void dispatch(Transport& transport, const std::shared_ptr<XPCExportedObject>& object, IncomingMessage message,
                  const XPCPeer& peer) {
        auto arguments = detail::decodeArguments(transport, message);
        if (!arguments) return;
        // A client may connect to the service object or to an object handed
        // out by endpoint (exportObject): either way it announces its client
        // object, which clients() then lists.
        if (message.member == detail::kConnectMember) {
            std::optional<std::string> callbackPath;
            if (!arguments->empty()) {
                if (auto path = arguments->front().stringValue(); path && detail::isValidObjectPath(*path)) {
                    callbackPath = std::move(*path);
                }
            }
            {
                WexBase::UnfairLockGuard lock(mutex_);
                const auto found = peers_.find(message.sender);
                if (found == peers_.end()) return;
                // A repeated connect replaces the path and takes a new order number, which moves
                // the client to the end of clients(), but it is counted only once.
                found->second.callbackPath = std::move(callbackPath);
                found->second.connectedOrder = nextConnection_++;
                if (!std::exchange(found->second.connected, true)) {
                    ++connectedClients_;
                    // A check already scheduled finds a newer period and does nothing.
                    ++idlePeriod_;
                }
            }
            detail::log(detail::LogLevel::info, kServerLogCategory,
                        fmt::format("{} connected to {}", peer.description(), service_.name()));
            if (message.replyToken != 0) transport.reply(message.replyToken, {});
            return;
        }
        if (message.member == detail::kDisconnectMember) {
            {
                WexBase::UnfairLockGuard lock(mutex_);
                // Only the connection state is undone. The record and its verdict stay, so the
                // peer may connect again without a new check, and its leaving the bus is still
                // announced.
                if (const auto found = peers_.find(message.sender); found != peers_.end()) {
                    found->second.callbackPath.reset();
                    if (std::exchange(found->second.connected, false)) clientLeft();
                }
            }
            if (message.replyToken != 0) transport.reply(message.replyToken, {});
            return;
        }
        // The reply holds a shared pointer to the transport because the object may answer long
        // after this function has returned.
        XPCReply reply(this->transport(), message.replyToken);
        queue_.async([object, reply, message = XPCMessage{std::move(message.member), std::move(*arguments), peer}]() mutable {
            object->invoke(message, reply);
        });
    }

    static void refuse(Transport& transport, const IncomingMessage& message) {
        // A token of 0 marks a one-way message, whose sender expects no answer.
        if (message.replyToken != 0) {
            transport.replyError(message.replyToken, XPCError(XPCError::Code::refused, "The connection was refused"));
        }
    }

    // A connection is checked as soon as the bus announces it; its verdict
    // lasts until it goes, so a later exec of its process changes nothing.
    // An exec before the hello is not seen (the boundary is the user: XPCServer.hpp).
    void onNameOwnerChanged(const std::string& name, const std::string& oldOwner, const std::string& newOwner) {
        // Only unique connection names, which begin with a colon, stand for peers; well-known
        // names changing hands are ignored.
        if (name.empty() || name.front() != ':') return;
        std::shared_ptr<Transport> transport;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            // An empty new owner means the connection has gone. For example, (":1.42", "",
            // ":1.42") is an arrival and (":1.42", ":1.42", "") a departure.
            if (newOwner.empty()) {
                const auto found = peers_.find(name);
                if (found != peers_.end()) {
                    // Must come before the erase: the connected flag is what keeps
                    // connectedClients_ in step with the records.
                    if (found->second.connected) clientLeft();
                    if (found->second.decision == Decision::accepted && !departureHandlers_.empty()) {
                        queue_.async([weak = weak_from_this(), name] {
                            if (auto self = weak.lock()) self->announceDeparture(name);
                        });
                    }
                    peers_.erase(found);
                }
                // An instance ends with its client; never on the transport's own thread.
                if (options_.instance && name == options_.instance->client && !invalidated_) {
                    // Holds the Impl strongly so that it survives until the shutdown is done, and
                    // takes the handler as it is set now. The server is invalidated before the
                    // handler runs.
                    queue_.async([self = shared_from_this(), handler = invalidationHandler_] {
                        self->invalidate();
                        if (handler) handler();
                    });
                }
                return;
            }
            if (!oldOwner.empty() || newOwner != name || !transport_ || name == transport_->uniqueName()) return;
            auto& record = peers_[name];
            // A message may have arrived before this announcement, in which case the check is
            // already running or finished.
            if (record.inspecting || record.decision != Decision::checking) return;
            record.inspecting = true;
            transport = transport_;
        }
        inspect(*transport, name);
    }

    // Handlers registered when the departure is told, outside the lock: a
    // handler may observe or cancel in turn.
    void announceDeparture(const std::string& name) {
        std::vector<std::function<void(const std::string&)>> handlers;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            // The announcement was queued, so the server may have ended since; departures are not
            // told after that.
            if (invalidated_) return;
            for (const auto& [number, handler] : departureHandlers_) handlers.push_back(handler);
        }
        for (const auto& handler : handlers) handler(name);
    }

    // Call once for each record whose connected flag goes from true to false; an extra call would
    // wrap the unsigned count below zero.
    void clientLeft() WEX_REQUIRES(mutex_) {
        if (--connectedClients_ == 0) scheduleIdleCheck();
    }

    // Starts an idle period: its check runs the observer when no client
    // connected meanwhile (the period is still the latest one).
    void scheduleIdleCheck() WEX_REQUIRES(mutex_) {
        if (!idleObserver_ || invalidated_) return;
        const std::uint64_t period = ++idlePeriod_;
        queue_.asyncAfter(idleObserver_->idleTime, [weak = weak_from_this(), period] {
            const auto self = weak.lock();
            if (!self) return;
            std::function<void()> handler;
            {
                WexBase::UnfairLockGuard lock(self->mutex_);
                if (self->invalidated_ || !self->idleObserver_ || self->idlePeriod_ != period ||
                    self->connectedClients_ != 0)
                    return;
                // A peer still being checked holds messages (its connect among
                // them, as when its call started this service): not idle yet.
                const bool checking = std::any_of(self->peers_.begin(), self->peers_.end(), [](const auto& entry) {
                    return entry.second.decision == Decision::checking && !entry.second.waiting.empty();
                });
                if (checking) {
                    // Waits another full idle time under a new period number, rather than looking
                    // again as soon as the check ends.
                    self->scheduleIdleCheck();
                    return;
                }
                // The handler is taken out and the observer cleared first, so it runs only once.
                // It is called without the lock and may therefore call back into the server.
                handler = std::move(self->idleObserver_->handler);
                self->idleObserver_.reset();
            }
            detail::log(detail::LogLevel::info, kServerLogCategory, "No client of " + self->service_.name() + " is left");
            handler();
        });
    }

    void onClosed() {
        std::function<void()> handler;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            transport_.reset();
            peers_.clear();
            // Set directly instead of through clientLeft(), so that losing the bus does not itself
            // start an idle period.
            connectedClients_ = 0;
            handler = invalidationHandler_;
        }
        detail::log(detail::LogLevel::error, kServerLogCategory, "Lost the bus; no longer serving " + service_.name());
        if (handler) queue_.async(handler);
    }

    const BusServiceAddress service_;
    const std::shared_ptr<XPCExportedObject> serviceObject_;
    const std::shared_ptr<XPCConnectionAuthenticator> authenticator_;
    // Members are initialised in declaration order, so options_ must stay ahead of policy_ and
    // queue_, which are built from it.
    const Options options_;
    const PeerPolicy policy_;
    const platform::dispatch::DispatchQueue queue_;

    // Guards the fields below it. The authenticator and the registered handlers are called with it
    // released, as they may call the server again.
    mutable WexBase::UnfairLock mutex_;
    // Null before resume(), after a failed claim, after the bus is lost and after invalidate().
    std::shared_ptr<Transport> transport_ WEX_GUARDED_BY(mutex_);
    bool invalidated_ WEX_GUARDED_BY(mutex_) = false;
    std::map<std::string, PeerRecord> peers_ WEX_GUARDED_BY(mutex_);
    std::uint64_t nextObject_ WEX_GUARDED_BY(mutex_) = 1;
    std::uint64_t nextConnection_ WEX_GUARDED_BY(mutex_) = 1;
    std::function<void()> invalidationHandler_ WEX_GUARDED_BY(mutex_);
    // One sequence serves departure and idle observers alike, so no two tokens share a number.
    std::uint64_t nextObserver_ WEX_GUARDED_BY(mutex_) = 1;
    std::map<std::uint64_t, std::function<void(const std::string&)>> departureHandlers_ WEX_GUARDED_BY(mutex_);
    struct IdleObserver {
        std::uint64_t number;
        std::chrono::milliseconds idleTime;
        std::function<void()> handler;
    };
    std::optional<IdleObserver> idleObserver_ WEX_GUARDED_BY(mutex_);
    // Equals the number of records whose connected flag is set; change the two together under the
    // lock.
    std::size_t connectedClients_ WEX_GUARDED_BY(mutex_) = 0;
    // Raised both when an idle period starts and when a client connects, so a scheduled check can
    // tell that it is out of date.
    std::uint64_t idlePeriod_ WEX_GUARDED_BY(mutex_) = 0;
};

} // namespace platform::xpc

namespace platform::xpc {

// The Impl must be owned by a shared_ptr, because its callbacks are built from weak_from_this().
// Throws XPCError when the service is not a valid bus name.
XPCServer::XPCServer(BusServiceAddress service, std::shared_ptr<XPCExportedObject> serviceObject,
                     std::shared_ptr<XPCConnectionAuthenticator> authenticator, Options options)
    : impl_(std::make_shared<Impl>(std::move(service), std::move(serviceObject), std::move(authenticator),
                                   std::move(options))) {}

// Shuts down explicitly instead of relying on the Impl's destruction, since a running callback may
// still hold a reference to it.
XPCServer::~XPCServer() { impl_->invalidate(); }

const BusServiceAddress& XPCServer::service() const { return impl_->service(); }

void XPCServer::resume() { impl_->resume(); }

std::vector<XPCRemoteObject> XPCServer::clients() const { return impl_->clients(); }

XPCEndpoint XPCServer::getEndpoint() const { return impl_->getEndpoint(); }

std::pair<XPCEndpoint, WexBase::Cancellable> XPCServer::exportObject(std::shared_ptr<XPCExportedObject> object) {
    return impl_->exportObject(std::move(object));
}

void XPCServer::emitSignal(const std::string& member) { impl_->emitSignal(member); }

XPCRemoteObject XPCServer::remoteObject(const XPCEndpoint& endpoint) const { return impl_->remoteObject(endpoint); }

void XPCServer::setInvalidationHandler(std::function<void()> handler) {
    impl_->setInvalidationHandler(std::move(handler));
}

WexBase::Cancellable XPCServer::observeClientDepartures(std::function<void(const std::string&)> handler) {
    return impl_->observeClientDepartures(std::move(handler));
}

WexBase::Cancellable XPCServer::observeIdle(std::chrono::milliseconds idleTime, std::function<void()> handler) {
    return impl_->observeIdle(idleTime, std::move(handler));
}

void XPCServer::invalidate() { impl_->invalidate(); }

} // namespace platform::xpc
