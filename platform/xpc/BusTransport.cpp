// The session-bus transport: D-Bus through sdbus-c++.
//
// One thread per transport owns the bus connection and everything made from
// it (objects, proxies, pending calls, replies to send): it polls the bus and
// a wake-up descriptor, and runs work that other threads post. sd-bus is not
// thread-safe, so nothing else touches it, but for one exception: a one-way
// message is sent by its caller while the loop waits in poll() (busLock_
// serialises the two), which saves a wake-up of the loop per pushed event.
//
// Wire form: every exported object has one method "Invoke" on the interface
// "<vendor prefix>.XPC" that takes the member's name and its arguments (sav)
// and answers the reply values (av); one-way messages are the same method
// sent without expecting a reply. Errors travel as D-Bus errors named
// "<vendor prefix>.XPC.Error.<Code>".

#include "platform/xpc/Transport.hpp"

#include "platform/xpc/detail/DBusCodec.hpp"
#include "platform/xpc/detail/Log.hpp"
#include "platform/xpc/detail/Protocol.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <utility>
#include <thread>

namespace platform::xpc {

namespace {

using Clock = std::chrono::steady_clock;

// Messages read in one turn of the loop before the work posted to it runs: a
// peer that keeps the connection busy cannot hold back replies and checks.
constexpr int kMessagesPerTurn = 32;

const std::string& interfaceName() {
    static const std::string name = WexBase::BuildIdentity::identifier("XPC");
    return name;
}

constexpr const char* kMethod = "Invoke";
constexpr const char* kDaemonName = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";
constexpr const char* kDaemonInterface = "org.freedesktop.DBus";

struct ErrorName {
    XPCError::Code code;
    const char* suffix;
};

constexpr ErrorName kErrorNames[] = {
    {XPCError::Code::interrupted, "Interrupted"},     {XPCError::Code::invalid, "Invalid"},
    {XPCError::Code::replyInvalid, "ReplyInvalid"},   {XPCError::Code::timedOut, "TimedOut"},
    {XPCError::Code::refused, "Refused"},             {XPCError::Code::unknownMember, "UnknownMember"},
    {XPCError::Code::invalidArguments, "InvalidArguments"}, {XPCError::Code::remoteFailure, "RemoteFailure"},
};

std::string errorName(XPCError::Code code) {
    for (const auto& entry : kErrorNames) {
        if (entry.code == code) return interfaceName() + ".Error." + entry.suffix;
    }
    return interfaceName() + ".Error.RemoteFailure";
}

// A D-Bus error as the layer's error. A "no reply" is a time-out when the
// call's time ran out, else the peer went away before answering.
XPCError translate(const sdbus::Error& error, bool timeExpired) {
    const auto& name = error.getName();
    const auto prefix = interfaceName() + ".Error.";
    if (name.rfind(prefix, 0) == 0) {
        for (const auto& entry : kErrorNames) {
            if (name.substr(prefix.size()) == entry.suffix) return XPCError::fromWire(entry.code, error.getMessage());
        }
    }
    if (name == "org.freedesktop.DBus.Error.NoReply") {
        return timeExpired ? XPCError(XPCError::Code::timedOut, "No reply in time")
                           : XPCError(XPCError::Code::interrupted, error.getMessage());
    }
    if (name == "org.freedesktop.DBus.Error.Timeout" || name == "org.freedesktop.DBus.Error.TimedOut") {
        return XPCError(XPCError::Code::timedOut, error.getMessage());
    }
    if (name == "org.freedesktop.DBus.Error.AccessDenied") return XPCError(XPCError::Code::refused, error.getMessage());
    if (name == "org.freedesktop.DBus.Error.InvalidArgs") {
        return XPCError(XPCError::Code::invalidArguments, error.getMessage());
    }
    return XPCError(XPCError::Code::invalid, name + ": " + error.getMessage());
}

// sd-bus reads a time-out of 0 as "the bus default" (25 s); the shortest
// time-out it honours is one microsecond.
std::chrono::microseconds busTimeout(std::chrono::milliseconds timeout) {
    return std::max(std::chrono::duration_cast<std::chrono::microseconds>(timeout), std::chrono::microseconds(1));
}

class BusTransport : public Transport, public std::enable_shared_from_this<BusTransport> {
public:
    BusTransport() = default;

    // The loop thread owns a reference until it ends, so the last reference
    // may go on that thread.
    ~BusTransport() override {
        if (thread_.joinable()) {
            if (isTransportThread()) thread_.detach();
            else thread_.join();
        }
    }

    // Connects on the transport's own thread; throws XPCError when it cannot.
    void start() {
        wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_) throw XPCError(XPCError::Code::invalid, "No event descriptor for the bus thread");
        std::promise<std::optional<XPCError>> started;
        auto result = started.get_future();
        thread_ = std::thread([self = shared_from_this(), &started] { self->run(started); });
        pthread_setname_np(thread_.native_handle(), "XPCBus");
        if (auto error = result.get()) {
            thread_.join();
            throw *error;
        }
    }

    std::string uniqueName() const override { return uniqueName_; }

    void requestName(const std::string& name) override {
        if (!isValidBusName(name)) throw XPCError(XPCError::Code::invalidArguments, name + " is not a bus name");
        runOnLoop([&] {
            try {
                connection_->requestName(name);
            } catch (const sdbus::Error& error) {
                throw XPCError(XPCError::Code::invalid, "Cannot own " + name + ": " + error.getMessage());
            }
        });
    }

    void releaseName(const std::string& name) override {
        runOnLoop([&] {
            try {
                connection_->releaseName(name);
            } catch (const sdbus::Error&) {
            }
        });
    }

    void exportObject(const std::string& path, MessageHandler handler) override {
        if (!detail::isValidObjectPath(path)) {
            throw XPCError(XPCError::Code::invalidArguments, path + " is not an object path");
        }
        runOnLoop([&] {
            if (objects_.count(path)) throw XPCError(XPCError::Code::invalidArguments, path + " is served already");
            auto object = sdbus::createObject(*connection_, path);
            object->registerMethod(interfaceName(), kMethod, "sav", "av",
                                   [this, path](sdbus::MethodCall call) { onMethodCall(path, std::move(call)); });
            object->finishRegistration();
            objects_[path] = {std::move(object), std::move(handler)};
        });
    }

    // From the served object at path, or from a short-lived one when the
    // path serves nothing. A failure to send is dropped, as send() drops it.
    void emitSignal(const std::string& path, const std::string& member) override {
        if (!detail::isValidObjectPath(path)) return;
        runOrPost([self = shared_from_this(), path, member] {
            try {
                std::unique_ptr<sdbus::IObject> temporary;
                auto* object = self->objects_.count(path) ? self->objects_[path].object.get() : nullptr;
                if (!object) {
                    temporary = sdbus::createObject(*self->connection_, path);
                    object = temporary.get();
                }
                object->emitSignal(object->createSignal(interfaceName(), member));
            } catch (const sdbus::Error&) {
            }
        });
    }

    WexBase::Cancellable subscribeSignal(const std::string& path, const std::string& member,
                                         MessageHandler handler) override {
        const auto identifier = nextSubscription_++;
        const auto rule = "type='signal',interface='" + interfaceName() + "',member='" + member + "',path='" + path + "'";
        runOrPost([self = shared_from_this(), identifier, rule, path, member, handler = std::move(handler)] {
            try {
                self->subscriptions_[identifier] = self->connection_->addMatch(
                    rule, [path, member, handler](sdbus::Message& message) {
                        handler(IncomingMessage{message.getSender(), path, member, [] { return XPCObject::Array(); }, 0});
                    });
            } catch (const sdbus::Error&) {
            }
        });
        return WexBase::Cancellable([weak = weak_from_this(), identifier] {
            if (const auto self = weak.lock()) {
                self->runOrPost([self, identifier] { self->subscriptions_.erase(identifier); });
            }
        });
    }

    // Called from tokens as they go: a closed transport has nothing left to
    // unexport, and this never throws.
    void unexportObject(const std::string& path) override {
        try {
            // Taken out of the table before it is freed: what it frees (the
            // object, a token that serves the object) may unexport again.
            runOnLoop([&] {
                auto doomed = objects_.extract(path);
            });
        } catch (const XPCError&) {
        }
    }

    // On the transport's thread a reply goes at once, so a call answered
    // there (a refused peer's) is not held until the loop comes round.
    void reply(std::uint64_t token, XPCObject::Array results) override {
        runOrPost([self = shared_from_this(), token, results = std::move(results)] {
            const auto found = self->replies_.find(token);
            if (found == self->replies_.end()) return;
            auto call = std::move(found->second);
            self->replies_.erase(found);
            try {
                auto reply = call.createReply();
                detail::appendObjects(reply, results);
                reply.send();
            } catch (const XPCError& error) {
                // A reply the bus would refuse (and drop this connection
                // for) is never sent; the caller hears why instead.
                self->sendError(call, XPCError(XPCError::Code::replyInvalid,
                                               "The reply cannot be sent: " + error.errorDescription()));
            } catch (const sdbus::Error&) {
                // The caller is gone; nobody to tell.
            }
        });
    }

    void replyError(std::uint64_t token, const XPCError& error) override {
        runOrPost([self = shared_from_this(), token, error] {
            const auto found = self->replies_.find(token);
            if (found == self->replies_.end()) return;
            auto call = std::move(found->second);
            self->replies_.erase(found);
            self->sendError(call, error);
        });
    }

    void call(const std::string& destination, const std::string& path, const std::string& member,
              XPCObject::Array arguments, std::chrono::milliseconds timeout, ReplyHandler handler) override {
        post([self = shared_from_this(), destination, path, member, arguments = std::move(arguments), timeout,
              handler = std::move(handler)]() mutable {
            self->startCall(destination, path, member, arguments, timeout, std::move(handler));
        });
    }

    // A one-way message leaves from the calling thread when it can: a pushed
    // event then costs no wake-up of the transport's thread.
    void send(const std::string& destination, const std::string& path, const std::string& member,
              XPCObject::Array arguments) override {
        if (!isTransportThread() && sendFromCaller(destination, path, member, arguments)) return;
        post([self = shared_from_this(), destination, path, member, arguments = std::move(arguments)] {
            self->sendNow(destination, path, member, arguments);
        });
    }

    // The current owner first: a name that has one is used as it is, whether
    // or not a service file could start it (the bus refuses to start an owned
    // name that has none). Only a name without an owner is started.
    void resolveName(const std::string& name, bool activate, std::chrono::milliseconds timeout,
                     std::function<void(std::variant<std::string, XPCError>)> handler) override {
        post([self = shared_from_this(), name, activate, timeout, handler = std::move(handler)]() mutable {
            const auto getOwner = [self, name, timeout](std::function<void(std::variant<std::string, XPCError>)> done,
                                                        std::function<void()> whenNoOwner) {
                self->callDaemon(
                    "GetNameOwner", [name](sdbus::MethodCall& call) { call << name; }, timeout,
                    [done](sdbus::MethodReply& reply) {
                        std::string owner;
                        reply >> owner;
                        done(owner);
                    },
                    [done, name, whenNoOwner](const XPCError& error, const std::string& busError) {
                        if (busError == "org.freedesktop.DBus.Error.NameHasNoOwner" && whenNoOwner) return whenNoOwner();
                        done(XPCError(XPCError::Code::invalid, "Nobody owns " + name + ": " + error.errorDescription()));
                    });
            };
            if (!activate || (!name.empty() && name.front() == ':')) return getOwner(handler, {});
            getOwner(handler, [self, name, timeout, handler, getOwner] {
                self->callDaemon(
                    "StartServiceByName", [name](sdbus::MethodCall& call) { call << name << std::uint32_t{0}; },
                    timeout, [handler, getOwner](sdbus::MethodReply&) { getOwner(handler, {}); },
                    [handler, name](const XPCError& error, const std::string& busError) {
                        if (busError == "org.freedesktop.DBus.Error.ServiceUnknown") {
                            return handler(XPCError(XPCError::Code::invalid,
                                                    name + " is not running, and the bus has no service to start it"));
                        }
                        handler(XPCError(XPCError::Code::invalid, "Cannot start " + name + ": " + error.errorDescription()));
                    });
            });
        });
    }

    void inspectPeer(const std::string& uniqueName, std::chrono::milliseconds timeout,
                     std::function<void(std::variant<XPCPeer, XPCError>)> handler) override {
        post([self = shared_from_this(), uniqueName, timeout, handler = std::move(handler)] {
            self->callDaemon(
                "GetConnectionCredentials", [uniqueName](sdbus::MethodCall& call) { call << uniqueName; }, timeout,
                [handler, uniqueName](sdbus::MethodReply& reply) {
                    std::map<std::string, sdbus::Variant> credentials;
                    reply >> credentials;
                    const auto user = credentials.find("UnixUserID");
                    const auto process = credentials.find("ProcessID");
                    if (user == credentials.end() || process == credentials.end() ||
                        !user->second.containsValueOfType<std::uint32_t>() ||
                        !process->second.containsValueOfType<std::uint32_t>()) {
                        return handler(XPCError(XPCError::Code::refused, "The bus does not know who " + uniqueName + " is"));
                    }
                    handler(XPCPeer::inspect(uniqueName, static_cast<uid_t>(user->second.get<std::uint32_t>()),
                                             static_cast<pid_t>(process->second.get<std::uint32_t>())));
                },
                [handler](const XPCError& error, const std::string&) { handler(error); });
        });
    }

    void post(std::function<void()> work) override {
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (stopping_) return;
            work_.push_back(std::move(work));
        }
        wake();
    }

    bool isTransportThread() const override { return std::this_thread::get_id() == thread_.get_id(); }

    void runOrPost(std::function<void()> work) {
        if (isTransportThread()) work();
        else post(std::move(work));
    }

    // Stops the loop; waits for it unless called on it.
    void close() override {
        {
            WexBase::UnfairLockGuard lock(mutex_);
            stopping_ = true;
        }
        wake();
        if (isTransportThread()) return;
        WexBase::UnfairLockGuard lock(joinMutex_);
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Exported {
        std::unique_ptr<sdbus::IObject> object;
        MessageHandler handler;
    };

    struct PendingCall {
        std::unique_ptr<sdbus::IProxy> proxy;
        sdbus::PendingAsyncCall call;
    };

    // Runs work on the loop thread and waits for it; rethrows what it throws.
    // A stopped loop drops the work unrun, which breaks the promise at once:
    // that throws XPCError (invalid) instead of waiting.
    void runOnLoop(const std::function<void()>& work) {
        if (isTransportThread()) return work();
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        post([&work, done = std::move(done)] {
            try {
                work();
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        });
        if (finished.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            throw XPCError(XPCError::Code::invalid, "The bus connection does not respond");
        }
        try {
            finished.get();
        } catch (const std::future_error&) {
            throw XPCError(XPCError::Code::invalid, "The transport is closed");
        }
    }

    // On the loop thread, or with busLock_ held while the loop waits.
    void sendNow(const std::string& destination, const std::string& path, const std::string& member,
                 const XPCObject::Array& arguments) {
        try {
            auto proxy = sdbus::createProxy(*connection_, destination, path);
            auto message = proxy->createMethodCall(interfaceName(), kMethod);
            message << member;
            detail::appendObjects(message, arguments);
            message.dontExpectReply();
            proxy->callMethod(message);
        } catch (const std::exception&) {
            // One-way messages that cannot go are dropped, as the peer
            // would drop them.
        }
    }

    // Sends on the calling thread while the loop waits for the bus, unless
    // work is queued for the loop: what was posted before (a reply, an
    // earlier message) leaves first, so the message is posted after it
    // instead. False when it was not sent.
    bool sendFromCaller(const std::string& destination, const std::string& path, const std::string& member,
                        const XPCObject::Array& arguments) {
        WexBase::UnfairLockGuard bus(busLock_);
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (stopping_ || !work_.empty()) return false;
        }
        if (!connection_) return false;
        sendNow(destination, path, member, arguments);
        // What the socket did not take waits in sd-bus until the loop, which
        // polls without POLLOUT meanwhile, is told to write it.
        if (connection_->getEventLoopPollData().events & POLLOUT) wake();
        return true;
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wake_.get(), &one, sizeof one);
    }

    static std::unique_ptr<sdbus::IConnection> connect() {
        // A service that the bus started talks to that bus.
        const char* starter = std::getenv("DBUS_STARTER_ADDRESS");
        const char* starterType = std::getenv("DBUS_STARTER_BUS_TYPE");
        if (starter && *starter && (!starterType || std::string(starterType) != "system")) {
            return sdbus::createSessionBusConnectionWithAddress(starter);
        }
        return sdbus::createSessionBusConnection();
    }

    void run(std::promise<std::optional<XPCError>>& started) {
        WexBase::UnfairLockGuard bus(busLock_);
        try {
            connection_ = connect();
            uniqueName_ = connection_->getUniqueName();
            ownerChanges_ = connection_->addMatch(
                "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                "member='NameOwnerChanged',path='/org/freedesktop/DBus'",
                [this](sdbus::Message& message) { onNameOwnerChanged(message); });
        } catch (const sdbus::Error& error) {
            connection_.reset();
            started.set_value(XPCError(XPCError::Code::invalid, "No session bus: " + error.getMessage()));
            return;
        }
        started.set_value(std::nullopt);
        loop();
        shutDown();
    }


    // Holds busLock_ except while it waits in poll().
    void loop() WEX_REQUIRES(busLock_) {
        while (true) {
            std::deque<std::function<void()>> work;
            bool stopping = false;
            {
                WexBase::UnfairLockGuard lock(mutex_);
                stopping = stopping_;
                work.swap(work_);
            }
            // Work posted before close() still runs, so one-way messages
            // sent just before closing (a disconnect, a terminate) go out;
            // the connection flushes them when it is destroyed.
            for (auto& item : work) item();
            if (stopping) return;
            try {
                int processed = 0;
                while (processed < kMessagesPerTurn && connection_->processPendingRequest()) ++processed;
                if (processed == kMessagesPerTurn) continue;
                const auto poll = connection_->getEventLoopPollData();
                pollfd descriptors[2] = {{poll.fd, poll.events, 0}, {wake_.get(), POLLIN, 0}};
                {
                    WexBase::UnfairLockGuard lock(mutex_);
                    if (stopping_ || !work_.empty()) continue;
                }
                busLock_.unlock();
                const bool failed = ::poll(descriptors, 2, poll.getPollTimeout()) < 0 && errno != EINTR;
                busLock_.lock();
                if (failed) throw std::runtime_error("poll");
                std::uint64_t count;
                [[maybe_unused]] const auto read = ::read(wake_.get(), &count, sizeof count);
            } catch (const std::exception& failure) {
                // The bus went away.
                lost(failure.what());
                return;
            }
        }
    }

    void lost(const std::string& why) {
        detail::log(detail::LogLevel::error, "BusTransport", "Lost the session bus: " + why);
        {
            WexBase::UnfairLockGuard lock(mutex_);
            stopping_ = true;
        }
        const auto handler = closedHandler();
        failPendingCalls(XPCError(XPCError::Code::invalid, "The bus connection was lost"));
        if (handler) handler();
    }

    // Everything made from the connection goes on this thread, before it.
    void shutDown() {
        failPendingCalls(XPCError(XPCError::Code::invalid, "The transport is closed"));
        replies_.clear();
        undecoded_.clear();
        std::exchange(objects_, {}).clear();
        subscriptions_.clear();
        ownerChanges_.reset();
        finished_.clear();
        connection_.reset();
        WexBase::UnfairLockGuard lock(mutex_);
        work_.clear();
    }

    void failPendingCalls(const XPCError& error) {
        auto calls = std::exchange(handlers_, {});
        pending_.clear();
        for (auto& [identifier, handler] : calls) handler.handler(error);
    }

    void onMethodCall(const std::string& path, sdbus::MethodCall call) {
        const auto found = objects_.find(path);
        if (found == objects_.end()) return;
        IncomingMessage message;
        message.sender = call.getSender();
        message.objectPath = path;
        try {
            call >> message.member;
        } catch (const std::exception&) {
            if (!call.doesntExpectReply()) {
                sendError(call, XPCError(XPCError::Code::invalidArguments, "Malformed message"));
            }
            return;
        }
        message.decodeArguments = deferDecoding(call);
        if (!call.doesntExpectReply()) {
            message.replyToken = nextToken_++;
            replies_.emplace(message.replyToken, std::move(call));
        }
        found->second.handler(std::move(message));
    }

    // The arguments stay in the message, held here, until the receiver has
    // checked the sender and decodes them. The message is released on this
    // thread when the last copy of the decoder goes (sd-bus objects must not
    // be touched elsewhere), at once when that happens on this thread (a
    // refused peer's message is freed before the next is read), or when the
    // transport shuts down.
    std::function<XPCObject::Array()> deferDecoding(const sdbus::MethodCall& call) {
        const auto key = nextUndecoded_++;
        undecoded_.emplace(key, call);
        std::weak_ptr<BusTransport> weak = weak_from_this();
        const auto release = std::make_shared<WexBase::Cancellable>([weak, key] {
            if (auto self = weak.lock()) self->runOrPost([self, key] { self->undecoded_.erase(key); });
        });
        return [weak, key, release]() -> XPCObject::Array {
            const auto self = weak.lock();
            if (!self || !self->isTransportThread()) {
                throw XPCError(XPCError::Code::invalid, "Arguments are decoded on the transport's thread only");
            }
            const auto found = self->undecoded_.find(key);
            if (found == self->undecoded_.end()) {
                throw XPCError(XPCError::Code::invalidArguments, "The arguments were decoded already");
            }
            auto message = std::move(found->second);
            self->undecoded_.erase(found);
            return detail::readObjects(message);
        };
    }

    void sendError(const sdbus::MethodCall& call, const XPCError& error) {
        try {
            call.createErrorReply(sdbus::Error(errorName(error.errorCode()), error.wireText())).send();
        } catch (const sdbus::Error&) {
        }
    }

    struct Handler {
        ReplyHandler handler;
        Clock::time_point deadline;
    };

    void startCall(const std::string& destination, const std::string& path, const std::string& member,
                   const XPCObject::Array& arguments, std::chrono::milliseconds timeout, ReplyHandler handler) {
        const auto identifier = nextCall_++;
        try {
            auto proxy = sdbus::createProxy(*connection_, destination, path);
            auto message = proxy->createMethodCall(interfaceName(), kMethod);
            message << member;
            detail::appendObjects(message, arguments);
            handlers_[identifier] = {std::move(handler), Clock::now() + timeout};
            auto pending = proxy->callMethod(
                message,
                [this, identifier](sdbus::MethodReply& reply, const sdbus::Error* error) {
                    finishCall(identifier, reply, error);
                },
                busTimeout(timeout));
            pending_[identifier] = {std::move(proxy), std::move(pending)};
        } catch (const XPCError& error) {
            handlers_.erase(identifier);
            post([handler, error] { handler(error); });
        } catch (const sdbus::Error& error) {
            handlers_.erase(identifier);
            post([handler, error = translate(error, false)] { handler(error); });
        }
    }

    void finishCall(std::uint64_t identifier, sdbus::MethodReply& reply, const sdbus::Error* error) {
        const auto found = handlers_.find(identifier);
        if (found == handlers_.end()) return;
        auto handler = std::move(found->second);
        handlers_.erase(found);
        // The proxy is inside its own callback: release it after.
        if (const auto proxy = pending_.find(identifier); proxy != pending_.end()) {
            finished_.push_back(std::move(proxy->second));
            pending_.erase(proxy);
            post([self = shared_from_this()] { self->finished_.clear(); });
        }
        if (error) return handler.handler(translate(*error, Clock::now() >= handler.deadline));
        try {
            handler.handler(detail::readObjects(reply));
        } catch (const XPCError& failure) {
            handler.handler(XPCError(XPCError::Code::replyInvalid, failure.errorDescription()));
        }
    }

    void callDaemon(const std::string& method, const std::function<void(sdbus::MethodCall&)>& fill,
                    std::chrono::milliseconds timeout, std::function<void(sdbus::MethodReply&)> onReply,
                    std::function<void(const XPCError&, const std::string& busError)> onError) {
        const auto identifier = nextCall_++;
        try {
            auto proxy = sdbus::createProxy(*connection_, kDaemonName, kDaemonPath);
            auto message = proxy->createMethodCall(kDaemonInterface, method);
            fill(message);
            handlers_[identifier] = {[onError](CallResult result) {
                                         if (auto* error = std::get_if<XPCError>(&result)) onError(*error, {});
                                     },
                                     Clock::now() + timeout};
            auto pending = proxy->callMethod(
                message,
                [this, identifier, onReply, onError](sdbus::MethodReply& reply, const sdbus::Error* error) {
                    const auto found = handlers_.find(identifier);
                    if (found == handlers_.end()) return;
                    const auto deadline = found->second.deadline;
                    handlers_.erase(found);
                    if (const auto proxy = pending_.find(identifier); proxy != pending_.end()) {
                        finished_.push_back(std::move(proxy->second));
                        pending_.erase(proxy);
                        post([self = shared_from_this()] { self->finished_.clear(); });
                    }
                    if (error) return onError(translate(*error, Clock::now() >= deadline), error->getName());
                    try {
                        onReply(reply);
                    } catch (const sdbus::Error& failure) {
                        onError(XPCError(XPCError::Code::replyInvalid, failure.getMessage()), {});
                    }
                },
                busTimeout(timeout));
            pending_[identifier] = {std::move(proxy), std::move(pending)};
        } catch (const sdbus::Error& error) {
            handlers_.erase(identifier);
            post([onError, error = translate(error, false), name = error.getName()] { onError(error, name); });
        }
    }

    void onNameOwnerChanged(sdbus::Message& message) {
        std::string name;
        std::string oldOwner;
        std::string newOwner;
        try {
            message >> name >> oldOwner >> newOwner;
        } catch (const sdbus::Error&) {
            return;
        }
        if (const auto handler = nameOwnerHandler()) handler(name, oldOwner, newOwner);
    }

    std::thread thread_;
    WexBase::UnfairLock joinMutex_;
    platform::posix::FileDescriptor wake_;
    std::string uniqueName_;

    WexBase::UnfairLock mutex_;
    bool stopping_ WEX_GUARDED_BY(mutex_) = false;
    std::deque<std::function<void()>> work_ WEX_GUARDED_BY(mutex_);

    // Held by the loop thread except while it waits in poll(); a thread that
    // holds it meanwhile may send on the connection (sd-bus is not
    // thread-safe: its use must be serialised). Taken before mutex_.
    WexBase::UnfairLock busLock_;

    // Touched on the loop thread only; connection_ also by sendFromCaller().
    std::unique_ptr<sdbus::IConnection> connection_;
    sdbus::Slot ownerChanges_;
    std::map<std::string, Exported> objects_;
    std::map<std::uint64_t, sdbus::Slot> subscriptions_;
    std::atomic<std::uint64_t> nextSubscription_{1};
    std::map<std::uint64_t, sdbus::MethodCall> replies_;
    std::map<std::uint64_t, sdbus::MethodCall> undecoded_;
    std::uint64_t nextUndecoded_ = 1;
    std::map<std::uint64_t, Handler> handlers_;
    std::map<std::uint64_t, PendingCall> pending_;
    std::vector<PendingCall> finished_;
    std::uint64_t nextToken_ = 1;
    std::uint64_t nextCall_ = 1;
};

} // namespace

std::shared_ptr<Transport> Transport::sessionBus() {
    auto transport = std::make_shared<BusTransport>();
    transport->start();
    return transport;
}

} // namespace platform::xpc
