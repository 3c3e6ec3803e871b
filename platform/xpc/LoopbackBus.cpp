/*
 * Carries calls, replies, signals and name changes between transports of one process, in memory.
 * Impl is the shared registry of names, and each transport does its work on a queue of its own. A
 * call leaves a pending entry with the caller and a reply token with the callee; the answer finds
 * its way back by the caller's unique name and ends in complete(). The registry holds transports
 * weakly while they hold it strongly, so dropping the last reference to a transport closes it.
 * Handlers run with neither the registry's nor a transport's lock held, so they may call back in.
 */
#include "platform/xpc/LoopbackBus.hpp"

#include "platform/xpc/detail/DBusCodec.hpp"
#include "platform/xpc/detail/Protocol.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <map>
#include <utility>
#include <set>
#include <vector>

namespace platform::xpc {

namespace {

class LoopbackTransport;

} // namespace

// Shared ownership lets the work that resolve() queues keep the registry alive until a started
// service has been looked up.
class LoopbackBus::Impl : public std::enable_shared_from_this<Impl> {
public:
    explicit Impl(platform::dispatch::Clock* clock)
        : clock_(clock ? std::optional(*clock) : std::nullopt), activation_("LoopbackStart") {}

    // Points into this object, so it is valid as long as the Impl is; null when the bus was made
    // without a clock.
    platform::dispatch::Clock* clock() { return clock_ ? &*clock_ : nullptr; }
    void countDecoding() { ++decodedArgumentLists_; }
    std::size_t decodedArgumentLists() const { return decodedArgumentLists_; }

    std::shared_ptr<LoopbackTransport> find(const std::string& name);
    // Every transport still connected.
    std::vector<std::shared_ptr<LoopbackTransport>> connected();
    // Registers the transport under a new unique name, unannounced.
    std::string attach(const std::shared_ptr<LoopbackTransport>& transport);
    // Tells every transport that the name now has its owner.
    void announce(const std::string& uniqueName) { broadcast(uniqueName, {}, uniqueName); }
    void detach(const std::string& uniqueName);
    void requestName(const std::string& uniqueName, const std::string& name);
    void releaseName(const std::string& uniqueName, const std::string& name);
    void resolve(const std::shared_ptr<LoopbackTransport>& asker, const std::string& name, bool activate,
                 std::function<void(std::variant<std::string, XPCError>)> handler);
    void registerActivatable(const std::string& name, std::function<void()> start) {
        WexBase::UnfairLockGuard lock(mutex_);
        // A second registration for the same name replaces the first.
        activatable_[name] = std::move(start);
    }

private:
    // Turns either kind of name into a unique one. ":loop.1" stands for itself while it is
    // registered; another name, the empty one included, is looked up in names_.
    std::optional<std::string> ownerLocked(const std::string& name) const WEX_REQUIRES(mutex_) {
        if (!name.empty() && name.front() == ':') {
            return transports_.count(name) ? std::optional<std::string>(name) : std::nullopt;
        }
        const auto owner = names_.find(name);
        return owner == names_.end() ? std::nullopt : std::optional<std::string>(owner->second);
    }
    void broadcast(const std::string& name, const std::string& oldOwner, const std::string& newOwner);

    mutable WexBase::UnfairLock mutex_;
    // Weak, because each transport owns the Impl through bus_; strong pointers here would form a
    // cycle and no transport would ever be destroyed.
    std::map<std::string, std::weak_ptr<LoopbackTransport>> transports_ WEX_GUARDED_BY(mutex_);
    // Maps a requested name to the unique name of its owner, so a name has one owner at a time
    // while a transport may own several names.
    std::map<std::string, std::string> names_ WEX_GUARDED_BY(mutex_);
    std::map<std::string, std::function<void()>> activatable_ WEX_GUARDED_BY(mutex_);
    std::uint64_t nextConnection_ WEX_GUARDED_BY(mutex_) = 1;
    // A copy: queues made after the given clock ended still have it.
    std::optional<platform::dispatch::Clock> clock_;
    // Start functions run here rather than on the asker's queue, which stays free to handle
    // messages while a service starts.
    platform::dispatch::DispatchQueue activation_;
    // Atomic because the decoders run on whatever thread a message handler calls them from,
    // without the lock.
    std::atomic<std::size_t> decodedArgumentLists_{0};
};

namespace {

class LoopbackTransport : public Transport, public std::enable_shared_from_this<LoopbackTransport> {
public:
    // The clock is asked of bus_, not of the parameter, which has been moved from by then. This
    // relies on bus_ being declared before queue_.
    LoopbackTransport(std::shared_ptr<LoopbackBus::Impl> bus, std::optional<XPCPeer> peer)
        : bus_(std::move(bus)), queue_("Loopback", {.clock = bus_->clock()}), peerTemplate_(std::move(peer)) {}

    ~LoopbackTransport() override { close(); }

    // The name is this transport's before anyone hears of it: a server
    // inspects a connection as soon as it is announced, and the peer it
    // finds must carry the name (the sessions it serves belong to it).
    void attach() {
        uniqueName_ = bus_->attach(shared_from_this());
        bus_->announce(uniqueName_);
    }

    std::string uniqueName() const override { return uniqueName_; }

    // Called from other transports' inspectPeer(), so the template is copied under the lock. The
    // bus name is filled in last and overrides whatever name a template carries.
    XPCPeer peer() const {
        std::optional<XPCPeer> replaced;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            replaced = peerTemplate_;
        }
        auto peer = replaced ? *replaced : XPCPeer::currentProcess({});
        peer.busName = uniqueName_;
        return peer;
    }

    void replacePeer(XPCPeer peer) {
        WexBase::UnfairLockGuard lock(mutex_);
        peerTemplate_ = std::move(peer);
    }

    void requestName(const std::string& name) override {
        if (!isValidBusName(name)) throw XPCError(XPCError::Code::invalidArguments, name + " is not a bus name");
        bus_->requestName(uniqueName_, name);
    }
    void releaseName(const std::string& name) override { bus_->releaseName(uniqueName_, name); }

    void exportObject(const std::string& path, MessageHandler handler) override {
        if (!detail::isValidObjectPath(path)) throw XPCError(XPCError::Code::invalidArguments, path + " is not an object path");
        WexBase::UnfairLockGuard lock(mutex_);
        // emplace leaves an existing entry alone, so a second export of a path throws and the
        // first handler goes on serving it.
        if (!objects_.emplace(path, std::move(handler)).second) {
            throw XPCError(XPCError::Code::invalidArguments, path + " is served already");
        }
    }
    // The handler goes after the lock: what it frees (the object, a token
    // that serves the object) may unexport again.
    void unexportObject(const std::string& path) override {
        std::map<std::string, MessageHandler>::node_type doomed;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            doomed = objects_.extract(path);
        }
    }

    // A message from sender arrives here; the answer goes back through the bus.
    void deliver(const std::string& sender, std::uint64_t callIdentifier, std::string path, std::string member,
                 XPCObject::Array arguments) {
        // The shared pointer keeps this transport alive until the message has been handled.
        // Queueing also means the sender never runs the receiver's handler on its own stack.
        queue_.async([self = shared_from_this(), sender, callIdentifier, path = std::move(path),
                      member = std::move(member), arguments = std::move(arguments)]() mutable {
            MessageHandler handler;
            std::uint64_t token = 0;
            {
                WexBase::UnfairLockGuard lock(self->mutex_);
                if (self->closed_) return;
                // The handler is copied, so the object may be unexported while its handler runs.
                if (const auto found = self->objects_.find(path); found != self->objects_.end()) handler = found->second;
                // Identifier 0 marks a one-way message, which gets no token and can therefore not
                // be answered.
                if (callIdentifier != 0) {
                    token = self->nextToken_++;
                    self->replies_[token] = {sender, callIdentifier};
                }
            }
            if (!handler) {
                // A caller hears about the missing object at once instead of waiting for its
                // timeout; a one-way message is dropped.
                if (token != 0) self->replyError(token, XPCError(XPCError::Code::unknownMember, "No object at " + path));
                return;
            }
            // The arguments are passed as values, so there is nothing to decode; this only counts
            // the request. Each invocation returns a fresh copy and counts once more, and a
            // handler that never asks for its arguments leaves the count unchanged.
            auto decode = [bus = self->bus_, arguments = std::move(arguments)] {
                bus->countDecoding();
                return arguments;
            };
            handler(IncomingMessage{sender, std::move(path), std::move(member), std::move(decode), token});
        });
    }

    // The session bus's limits hold here too (BusTransport's replies and calls).
    void reply(std::uint64_t token, XPCObject::Array results) override {
        try {
            detail::checkCarriable(results);
        } catch (const XPCError& error) {
            // The caller gets an error in place of the results, so its call ends now and not by
            // timeout.
            return answer(token, XPCError(XPCError::Code::replyInvalid,
                                          "The reply cannot be sent: " + error.errorDescription()));
        }
        answer(token, std::move(results));
    }
    void replyError(std::uint64_t token, const XPCError& error) override { answer(token, error); }

    // Sends a result or an error to whoever made the call. A caller that has left the bus is no
    // longer found, and the answer is dropped.
    void answer(std::uint64_t token, CallResult result) {
        std::pair<std::string, std::uint64_t> caller;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            // Erasing the entry makes the first answer the only one. A repeated token, or the 0 of
            // a one-way message, finds nothing and is ignored.
            const auto found = replies_.find(token);
            if (found == replies_.end()) return;
            caller = found->second;
            replies_.erase(found);
        }
        if (auto transport = bus_->find(caller.first)) transport->complete(caller.second, std::move(result));
    }

    // The single way a registered call ends while the transport is open: the answer, the timeout
    // and the loss of the peer all come here. Whichever is queued first takes the pending entry,
    // and the later ones find none and do nothing, so the handler runs once.
    void complete(std::uint64_t callIdentifier, CallResult result) {
        queue_.async([self = shared_from_this(), callIdentifier, result = std::move(result)]() mutable {
            ReplyHandler handler;
            {
                WexBase::UnfairLockGuard lock(self->mutex_);
                const auto found = self->pending_.find(callIdentifier);
                if (found == self->pending_.end()) return;
                // The handler is moved out under the lock but run after it, since it may well make
                // the next call on this transport.
                handler = std::move(found->second.handler);
                found->second.timer.cancel();
                self->pending_.erase(found);
            }
            handler(std::move(result));
        });
    }

    // Failures found before the message is sent are queued like a real answer, so the handler does
    // not run inside call() and the caller may hold its own locks here.
    void call(const std::string& destination, const std::string& path, const std::string& member,
              XPCObject::Array arguments, std::chrono::milliseconds timeout, ReplyHandler handler) override {
        std::uint64_t identifier;
        std::string target;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (closed_) {
                queue_.async([handler] { handler(XPCError(XPCError::Code::invalid, "The transport is closed")); });
                return;
            }
            // Identifiers count up from 1, which keeps 0 free for send(). A number is used up even
            // if the checks below end the call.
            identifier = nextCall_++;
        }
        try {
            detail::checkCarriable(arguments);
        } catch (const XPCError& error) {
            queue_.async([handler, error] { handler(error); });
            return;
        }
        auto peer = bus_->find(destination);
        if (!peer) {
            queue_.async([handler, destination] {
                handler(XPCError(XPCError::Code::invalid, "Nobody owns " + destination));
            });
            return;
        }
        {
            // The lock spans both the timer and the entry: with a very short timeout, complete()
            // would otherwise look for the entry before it exists, and the call would lose its
            // timeout.
            WexBase::UnfairLockGuard lock(mutex_);
            // Weak, so that a long timeout does not keep an abandoned transport open.
            auto timer = queue_.asyncAfter(timeout, [weak = weak_from_this(), identifier, member] {
                if (auto self = weak.lock()) {
                    self->complete(identifier, XPCError(XPCError::Code::timedOut, member + " timed out"));
                }
            });
            // Must be in place before deliver(), because the answer may arrive from the other
            // queue immediately. The peer's unique name is stored, not the destination as given: a
            // call to a name owned by ":loop.2" ends when ":loop.2" leaves.
            pending_.insert_or_assign(identifier, Pending{std::move(handler), std::move(timer), peer->uniqueName()});
        }
        peer->deliver(uniqueName_, identifier, path, member, std::move(arguments));
    }

    void send(const std::string& destination, const std::string& path, const std::string& member,
              XPCObject::Array arguments) override {
        try {
            detail::checkCarriable(arguments);
        } catch (const XPCError&) {
            return; // dropped, as the session bus transport drops it
        }
        // The 0 tells deliver() that no answer is wanted. An unknown destination is ignored, as
        // there is no handler to report it to.
        if (auto peer = bus_->find(destination)) peer->deliver(uniqueName_, 0, path, member, std::move(arguments));
    }

    void emitSignal(const std::string& path, const std::string& member) override {
        if (!detail::isValidObjectPath(path)) return;
        // The sender is among the connected transports, so it receives its own signal if it
        // subscribed to it.
        for (const auto& transport : bus_->connected()) transport->deliverSignal(uniqueName_, path, member);
    }

    WexBase::Cancellable subscribeSignal(const std::string& path, const std::string& member,
                                         MessageHandler handler) override {
        std::uint64_t identifier;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            identifier = nextSubscription_++;
            subscriptions_[identifier] = {path, member, std::move(handler)};
        }
        // The weak pointer lets the subscription's token outlive the transport; cancelling then
        // does nothing.
        return WexBase::Cancellable([weak = weak_from_this(), identifier] {
            const auto self = weak.lock();
            if (!self) return;
            // Declared before the lock so that it is destroyed after the lock is released: freeing
            // the handler may run code that comes back to this transport.
            decltype(self->subscriptions_)::node_type doomed;
            WexBase::UnfairLockGuard lock(self->mutex_);
            doomed = self->subscriptions_.extract(identifier);
        });
    }

    void deliverSignal(const std::string& sender, const std::string& path, const std::string& member) {
        queue_.async([self = shared_from_this(), sender, path, member] {
            // Handlers are copied out first because one of them may subscribe or cancel, which
            // takes the lock and changes the map. Such a change counts from the next signal on.
            std::vector<MessageHandler> handlers;
            {
                WexBase::UnfairLockGuard lock(self->mutex_);
                if (self->closed_) return;
                for (const auto& [identifier, subscription] : self->subscriptions_) {
                    if (subscription.path == path && subscription.member == member) handlers.push_back(subscription.handler);
                }
            }
            for (const auto& handler : handlers) {
                // A signal carries no arguments and takes no reply, hence the empty list and token
                // 0.
                handler(IncomingMessage{sender, path, member, [] { return XPCObject::Array(); }, 0});
            }
        });
    }

    // The timeout goes unused: the registry answers at once or when the start function returns.
    void resolveName(const std::string& name, bool activate, std::chrono::milliseconds,
                     std::function<void(std::variant<std::string, XPCError>)> handler) override {
        bus_->resolve(shared_from_this(), name, activate, std::move(handler));
    }

    void inspectPeer(const std::string& uniqueName, std::chrono::milliseconds,
                     std::function<void(std::variant<XPCPeer, XPCError>)> handler) override {
        // The peer is read now and only the handler is queued, so a replacePeer() made in between
        // does not show in this result.
        auto peer = bus_->find(uniqueName);
        std::variant<XPCPeer, XPCError> result =
            peer ? std::variant<XPCPeer, XPCError>(peer->peer())
                 : XPCError(XPCError::Code::invalid, uniqueName + " is not connected");
        post([handler = std::move(handler), result = std::move(result)]() mutable { handler(std::move(result)); });
    }

    void nameOwnerChanged(const std::string& name, const std::string& oldOwner, const std::string& newOwner) {
        post([self = shared_from_this(), name, oldOwner, newOwner] {
            // Calls to a peer that left end now.
            if (newOwner.empty() && !name.empty() && name.front() == ':') {
                std::vector<std::uint64_t> ended;
                {
                    WexBase::UnfairLockGuard lock(self->mutex_);
                    for (const auto& [identifier, pending] : self->pending_) {
                        if (pending.destination == name) ended.push_back(identifier);
                    }
                }
                for (const auto identifier : ended) {
                    // This queues the completion, so the name handler below runs before the reply
                    // handlers see the interruption. An answer queued earlier still wins.
                    self->complete(identifier, XPCError(XPCError::Code::interrupted, name + " went away"));
                }
            }
            if (const auto handler = self->nameOwnerHandler()) handler(name, oldOwner, newOwner);
        });
    }

    // Simulates losing the connection. It only queues work, so the transport stays registered and
    // keeps its names until its queue reaches close().
    void lose() {
        if (const auto handler = closedHandler()) post(handler);
        // Let the closed handler run before the thread stops.
        post([self = shared_from_this()] { self->close(); });
    }

    void post(std::function<void()> work) override { queue_.async(std::move(work)); }
    bool isTransportThread() const override { return queue_.isCurrent(); }

    // Safe to repeat: the first call sets closed_ and later ones, such as the destructor's after
    // an explicit close, return. Messages already queued here see closed_ and are dropped.
    void close() override {
        std::map<std::uint64_t, Pending> pending;
        std::map<std::string, MessageHandler> objects;
        std::map<std::uint64_t, Subscription> subscriptions;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (closed_) return;
            closed_ = true;
            // The maps are emptied under the lock but destroyed outside it, because freeing a
            // handler may call unexportObject() or cancel a subscription, and both take this lock.
            pending = std::exchange(pending_, {});
            objects = std::exchange(objects_, {});
            subscriptions = std::exchange(subscriptions_, {});
            replies_.clear();
        }
        // Frees the served objects before the others hear that this transport left. Left to the
        // end of the scope, they would outlive that announcement and the handlers below.
        objects.clear();
        bus_->detach(uniqueName_);
        // These handlers run directly on the closing thread, not on queue_. Their entries have
        // left pending_, so a late answer cannot run them a second time.
        for (auto& [identifier, call] : pending) {
            call.timer.cancel();
            call.handler(XPCError(XPCError::Code::invalid, "The transport is closed"));
        }
    }

private:
    struct Pending {
        ReplyHandler handler;
        platform::dispatch::WorkItem timer;
        // The unique name of the callee, which nameOwnerChanged() compares with the name that went
        // away.
        std::string destination;
    };

    std::shared_ptr<LoopbackBus::Impl> bus_;
    platform::dispatch::DispatchQueue queue_;
    std::optional<XPCPeer> peerTemplate_ WEX_GUARDED_BY(mutex_);
    // Set once in attach() before the name is announced, and read without the lock from then on.
    std::string uniqueName_;

    mutable WexBase::UnfairLock mutex_;
    bool closed_ WEX_GUARDED_BY(mutex_) = false;
    std::map<std::string, MessageHandler> objects_ WEX_GUARDED_BY(mutex_);
    struct Subscription {
        std::string path;
        std::string member;
        MessageHandler handler;
    };
    std::map<std::uint64_t, Subscription> subscriptions_ WEX_GUARDED_BY(mutex_);
    std::uint64_t nextSubscription_ WEX_GUARDED_BY(mutex_) = 1;
    std::map<std::uint64_t, Pending> pending_ WEX_GUARDED_BY(mutex_);
    // Maps a token of this callee to the caller's unique name and that caller's own call
    // identifier. Tokens are needed because identifiers repeat between callers: ":loop.1" and
    // ":loop.3" may both be waiting on their call 1.
    std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> replies_ WEX_GUARDED_BY(mutex_);
    std::uint64_t nextCall_ WEX_GUARDED_BY(mutex_) = 1;
    // Starts at 1 because token 0 means that no reply is expected.
    std::uint64_t nextToken_ WEX_GUARDED_BY(mutex_) = 1;
};

} // namespace

// Accepts a unique or an owned name. Null means that nobody has the name or that its transport is
// already being destroyed, where the weak pointer no longer locks.
std::shared_ptr<LoopbackTransport> LoopbackBus::Impl::find(const std::string& name) {
    WexBase::UnfairLockGuard lock(mutex_);
    const auto owner = ownerLocked(name);
    if (!owner) return nullptr;
    const auto found = transports_.find(*owner);
    return found == transports_.end() ? nullptr : found->second.lock();
}

std::vector<std::shared_ptr<LoopbackTransport>> LoopbackBus::Impl::connected() {
    std::vector<std::shared_ptr<LoopbackTransport>> result;
    WexBase::UnfairLockGuard lock(mutex_);
    for (const auto& [name, transport] : transports_) {
        if (auto live = transport.lock()) result.push_back(std::move(live));
    }
    return result;
}

// The counter only grows, so ":loop.2" is not given out again after its transport left, and a late
// reply cannot reach a stranger.
std::string LoopbackBus::Impl::attach(const std::shared_ptr<LoopbackTransport>& transport) {
    WexBase::UnfairLockGuard lock(mutex_);
    auto name = ":loop." + std::to_string(nextConnection_++);
    transports_[name] = transport;
    return name;
}

// Removes the transport first, so it is not among the listeners of its own departure, and a second
// detach finds nothing to announce.
void LoopbackBus::Impl::detach(const std::string& uniqueName) {
    std::vector<std::string> released;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        if (!transports_.erase(uniqueName)) return;
        for (auto entry = names_.begin(); entry != names_.end();) {
            if (entry->second == uniqueName) {
                released.push_back(entry->first);
                entry = names_.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    // Owned names are announced before the unique one. If ":loop.2" owned one name, listeners hear
    // that it lost its owner and then that ":loop.2" is gone, which is what ends their calls.
    for (const auto& name : released) broadcast(name, uniqueName, {});
    broadcast(uniqueName, uniqueName, {});
}

void LoopbackBus::Impl::requestName(const std::string& uniqueName, const std::string& name) {
    {
        WexBase::UnfairLockGuard lock(mutex_);
        const auto owner = names_.find(name);
        if (owner != names_.end()) {
            // Asking again for a name one already owns succeeds without a second announcement; a
            // name held by another transport is refused, not queued for.
            if (owner->second == uniqueName) return;
            throw XPCError(XPCError::Code::invalid, name + " is owned by " + owner->second);
        }
        names_[name] = uniqueName;
    }
    // Outside the block because broadcast() takes the same lock.
    broadcast(name, {}, uniqueName);
}

void LoopbackBus::Impl::releaseName(const std::string& uniqueName, const std::string& name) {
    {
        WexBase::UnfairLockGuard lock(mutex_);
        const auto owner = names_.find(name);
        // Releasing a name that is free or belongs to another transport changes nothing and
        // announces nothing.
        if (owner == names_.end() || owner->second != uniqueName) return;
        names_.erase(owner);
    }
    broadcast(name, uniqueName, {});
}

// Finds the owner of a name, starting its service if asked to and if one is registered. The
// handler runs on the asker's queue in every case, also when the owner is known at once.
void LoopbackBus::Impl::resolve(const std::shared_ptr<LoopbackTransport>& asker, const std::string& name,
                                bool activate, std::function<void(std::variant<std::string, XPCError>)> handler) {
    std::function<void()> start;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        if (const auto owner = ownerLocked(name)) {
            asker->post([handler, owner = *owner] { handler(owner); });
            return;
        }
        if (activate) {
            // Copied to be run without the lock, which the started service needs in order to
            // connect and request its name.
            if (const auto found = activatable_.find(name); found != activatable_.end()) start = found->second;
        }
    }
    if (!start) {
        asker->post([handler, name, activate] {
            handler(XPCError(XPCError::Code::invalid, activate ? name + " is not running, and the bus has no service to start it"
                                                               : "Nobody owns " + name));
        });
        return;
    }
    activation_.async([self = shared_from_this(), asker, name, start, handler] {
        start();
        std::optional<std::string> owner;
        {
            WexBase::UnfairLockGuard lock(self->mutex_);
            // Looked up right after start returns, so a service that claims its name only later
            // counts as having given no owner.
            owner = self->ownerLocked(name);
        }
        asker->post([handler, owner, name] {
            if (owner) handler(*owner);
            else handler(XPCError(XPCError::Code::invalid, "Starting " + name + " gave no owner"));
        });
    });
}

void LoopbackBus::Impl::broadcast(const std::string& name, const std::string& oldOwner, const std::string& newOwner) {
    // Declared outside the locked block on purpose. One of these may turn out to be the last
    // reference to its transport, whose destructor calls detach() and takes the lock.
    std::vector<std::shared_ptr<LoopbackTransport>> listeners;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        for (const auto& [unique, weak] : transports_) {
            if (auto transport = weak.lock()) listeners.push_back(std::move(transport));
        }
    }
    // Each listener only queues the change, so announcing does not wait for any handler.
    for (const auto& listener : listeners) listener->nameOwnerChanged(name, oldOwner, newOwner);
}

LoopbackBus::LoopbackBus(platform::dispatch::Clock* clock) : impl_(std::make_shared<Impl>(clock)) {}
LoopbackBus::~LoopbackBus() = default;

// The bus has to be owned by a shared pointer, since transportFactory() calls shared_from_this().
std::shared_ptr<LoopbackBus> LoopbackBus::create(platform::dispatch::Clock* clock) {
    return std::shared_ptr<LoopbackBus>(new LoopbackBus(clock));
}

std::shared_ptr<Transport> LoopbackBus::connect(std::optional<XPCPeer> peer) {
    auto transport = std::make_shared<LoopbackTransport>(impl_, std::move(peer));
    // A separate step after construction, because attach() needs shared_from_this(), which does
    // not work inside the constructor.
    transport->attach();
    return transport;
}

TransportFactory LoopbackBus::transportFactory(std::optional<XPCPeer> peer) {
    // The factory keeps the bus alive, and each call of it makes a new connection with its own
    // unique name and a copy of the same peer.
    return [self = shared_from_this(), peer] { return self->connect(peer); };
}

// The start function must have the name claimed by the time it returns; resolve() checks just
// once.
void LoopbackBus::registerActivatableService(const std::string& name, std::function<void()> start) {
    impl_->registerActivatable(name, std::move(start));
}

// Takes effect for later inspections of the transport that has the name now; an unknown name is
// ignored.
void LoopbackBus::replacePeer(const std::string& name, XPCPeer peer) {
    if (auto transport = impl_->find(name)) transport->replacePeer(std::move(peer));
}

void LoopbackBus::disconnect(const std::string& name) {
    if (auto transport = impl_->find(name)) transport->lose();
}

std::size_t LoopbackBus::decodedArgumentLists() const { return impl_->decodedArgumentLists(); }

} // namespace platform::xpc
