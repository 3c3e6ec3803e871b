// The plain-interface server: its own session-bus connection, driven by a
// thread of its own that polls the bus and a wake-up descriptor and runs the
// work other threads post (sd-bus is not thread-safe: nothing else touches
// the connection, the calls kept for their answers included).
//
// A call's way: on the bus thread, the sender's user is asked of the bus
// daemon and the call kept undecoded; on the delivery queue, the
// authorizer; on the bus thread, the arguments are decoded; on the delivery
// queue, the handler; on the bus thread, the answer.

#include "platform/xpc/PlainInterfaceServer.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/detail/Log.hpp"
#include "platform/xpc/detail/PlainCodec.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include "WexBase/UnfairLock.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>

namespace platform::xpc {

class PlainInterfaceServer::Impl : public std::enable_shared_from_this<Impl> {
    static constexpr const char* kLogCategory = "PlainInterfaceServer";
    static constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
    static constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
    static constexpr const char* kFailed = "org.freedesktop.DBus.Error.Failed";
    // Calls read in one turn of the loop before posted work (answers) runs.
    static constexpr int kMessagesPerTurn = 32;
    // The bus daemon answers who a sender is at once; this bounds a daemon that
    // does not.
    static constexpr std::uint64_t kCredentialsTimeoutMicroseconds = 5'000'000;

public:
    explicit Impl(Options options)
        : options_(std::move(options)), queue_(options_.queue.value_or(platform::dispatch::mainQueue())),
          userID_(options_.userID.value_or(geteuid())) {}

    ~Impl() { invalidate(); }

    void addMethod(PlainMethod method, Handler handler) {
        if (!detail::isPlainSignature(method.arguments) || !detail::isPlainSignature(method.results)) {
            throw std::invalid_argument("The types of " + method.name + " are not plain D-Bus types");
        }
        if (method.name.empty() || methods_.count(method.name)) {
            throw std::invalid_argument("Method \"" + method.name + "\" is unnamed or added twice");
        }
        WexBase::UnfairLockGuard lock(mutex_);
        if (resumed_) throw std::invalid_argument("Methods are added before the server resumes");
        auto name = method.name;
        methods_.emplace(std::move(name), Method{std::move(method), std::move(handler)});
    }

    void resume() {
        WexBase::UnfairLockGuard lifecycle(lifecycleMutex_);
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (resumed_ || invalidated_) return;
            resumed_ = true;
        }
        // Built on this thread, then handed to the loop, which alone uses it.
        try {
            connection_ = sdbus::createSessionBusConnection();
            daemon_ = sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
            object_ = sdbus::createObject(*connection_, options_.objectPath);
            for (const auto& [name, method] : methods_) {
                object_->registerMethod(options_.interfaceName, name, method.method.arguments, method.method.results,
                                        [this, name = name](sdbus::MethodCall call) { onCall(name, std::move(call)); });
            }
            object_->finishRegistration();
            connection_->requestName(options_.busName);
        } catch (const sdbus::Error& error) {
            object_.reset();
            daemon_.reset();
            connection_.reset();
            throw XPCError(XPCError::Code::invalid, "Cannot serve " + options_.busName + ": " + error.getMessage());
        }
        wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_) throw XPCError(XPCError::Code::invalid, "No event descriptor for the bus thread");
        thread_ = std::thread([this] { run(); });
        pthread_setname_np(thread_.native_handle(), "PlainBus");
    }

    void invalidate() {
        WexBase::UnfairLockGuard lifecycle(lifecycleMutex_);
        {
            WexBase::UnfairLockGuard lock(mutex_);
            invalidated_ = true;
        }
        // A delivery under way ends before this returns (unless it is the
        // caller); later ones see the server invalidated and do nothing.
        if (!queue_.isCurrent()) {
            WexBase::UnfairLockGuard delivery(deliveryMutex_);
        }
        if (wake_) wake();
        if (!thread_.joinable()) return;
        if (std::this_thread::get_id() == thread_.get_id()) thread_.detach();
        else thread_.join();
    }

    // From a reply: any thread.
    void answer(std::uint64_t token, XPCObject::Array results) {
        post([this, token, results = std::move(results)] {
            auto call = take(token);
            if (!call) return;
            try {
                auto reply = call->call.createReply();
                detail::appendPlainResults(reply, methods_.at(call->method).method.results, results);
                reply.send();
            } catch (const XPCError& error) {
                sendError(call->call, {kFailed, error.errorDescription()});
            } catch (const sdbus::Error&) {
                // The caller is gone.
            }
        });
    }

    void answerError(std::uint64_t token, PlainError error) {
        post([this, token, error = std::move(error)] {
            if (auto call = take(token)) sendError(call->call, error);
        });
    }

private:
    struct Method {
        PlainMethod method;
        Handler handler;
    };

    struct Pending {
        std::string method;
        sdbus::MethodCall call;
    };

    void post(std::function<void()> work) {
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (invalidated_) return;
            work_.push_back(std::move(work));
        }
        wake();
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wake_.get(), &one, sizeof one);
    }

    void run() {
        try {
            loop();
        } catch (const std::exception& failure) {
            detail::log(detail::LogLevel::error, kLogCategory,
                        "Lost the session bus serving " + options_.busName + ": " + failure.what());
            // Nothing posted from now on would run.
            WexBase::UnfairLockGuard lock(mutex_);
            invalidated_ = true;
        }
        // Everything made from the connection goes on this thread, before it.
        pending_.clear();
        object_.reset();
        daemon_.reset();
        connection_.reset();
    }

    void loop() {
        while (true) {
            std::deque<std::function<void()>> work;
            {
                WexBase::UnfairLockGuard lock(mutex_);
                if (invalidated_) return;
                work.swap(work_);
            }
            for (auto& item : work) item();
            int processed = 0;
            while (processed < kMessagesPerTurn && connection_->processPendingRequest()) ++processed;
            if (processed == kMessagesPerTurn) continue;
            const auto poll = connection_->getEventLoopPollData();
            pollfd descriptors[2] = {{poll.fd, poll.events, 0}, {wake_.get(), POLLIN, 0}};
            {
                WexBase::UnfairLockGuard lock(mutex_);
                if (invalidated_ || !work_.empty()) continue;
            }
            if (::poll(descriptors, 2, poll.getPollTimeout()) < 0 && errno != EINTR) throw std::runtime_error("poll failed");
            std::uint64_t count;
            [[maybe_unused]] const auto read = ::read(wake_.get(), &count, sizeof count);
        }
    }

    // The user the bus daemon recorded for the sender's connection when it
    // connected; nullopt when the daemon cannot say (the sender left).
    std::optional<uid_t> senderUser(const std::string& sender) {
        try {
            auto call = daemon_->createMethodCall("org.freedesktop.DBus", "GetConnectionUnixUser");
            call << sender;
            auto reply = daemon_->callMethod(call, kCredentialsTimeoutMicroseconds);
            std::uint32_t user = 0;
            reply >> user;
            return static_cast<uid_t>(user);
        } catch (const sdbus::Error&) {
            return std::nullopt;
        }
    }

    void onCall(const std::string& method, sdbus::MethodCall call) {
        PlainCall info{.method = method, .sender = call.getSender()};
        const auto user = senderUser(info.sender);
        if (!user || *user != userID_) {
            detail::log(detail::LogLevel::error, kLogCategory,
                        "Refused " + options_.interfaceName + "." + method + " from " + info.sender +
                            (user ? " running as user " + std::to_string(*user) : " whose user is unknown"));
            return sendError(call, {kAccessDenied, "Only the user's own processes may call " + options_.busName});
        }
        info.userID = *user;
        const auto token = nextToken_++;
        pending_.emplace(token, Pending{method, std::move(call)});
        queue_.async([weak = weak_from_this(), token, info = std::move(info)] {
            if (const auto self = weak.lock()) self->deliver([&] { self->authorize(token, info); });
        });
    }

    // On the delivery queue: runs work unless the server is invalidated.
    void deliver(const std::function<void()>& work) {
        WexBase::UnfairLockGuard delivery(deliveryMutex_);
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (invalidated_) return;
        }
        work();
    }

    // On the delivery queue: the authorizer decides before anything of the
    // call is decoded.
    void authorize(std::uint64_t token, const PlainCall& info) {
        std::optional<PlainError> refusal;
        try {
            if (options_.authorize) refusal = options_.authorize(info);
        } catch (const std::exception& failure) {
            refusal = PlainError{kFailed, failure.what()};
        }
        if (refusal) return answerError(token, std::move(*refusal));
        post([this, token, info] { decode(token, info); });
    }

    // On the bus thread.
    void decode(std::uint64_t token, const PlainCall& info) {
        const auto found = pending_.find(token);
        if (found == pending_.end()) return;
        XPCObject::Array arguments;
        try {
            std::optional<detail::PlainReadLimits> limits;
            if (options_.limits) limits = detail::PlainReadLimits{options_.limits->maximumTextBytes, options_.limits->maximumValues};
            arguments = detail::readPlainArguments(found->second.call, limits);
        } catch (const XPCError& error) {
            return sendError(take(token)->call, {kInvalidArgs, error.errorDescription()});
        } catch (const detail::PlainLimitsExceeded&) {
            return sendError(take(token)->call, options_.limits->exceeded);
        }
        auto reply = PlainReply(std::make_shared<PlainReply::State>(weak_from_this(), token));
        queue_.async([weak = weak_from_this(), info, arguments = std::move(arguments), reply = std::move(reply)]() mutable {
            const auto self = weak.lock();
            if (!self) return;
            self->deliver([&] {
                try {
                    self->methods_.at(info.method).handler(info, std::move(arguments), reply);
                } catch (const std::exception& failure) {
                    reply.fail({kFailed, failure.what()});
                }
            });
        });
    }

    std::optional<Pending> take(std::uint64_t token) {
        const auto found = pending_.find(token);
        if (found == pending_.end()) return std::nullopt;
        auto pending = std::move(found->second);
        pending_.erase(found);
        return pending;
    }

    static void sendError(const sdbus::MethodCall& call, const PlainError& error) {
        if (call.doesntExpectReply()) return;
        try {
            auto reply = call.createErrorReply(sdbus::Error(error.name, error.message));
            if (error.number) reply << *error.number;
            reply.send();
        } catch (const sdbus::Error&) {
        }
    }

    const Options options_;
    const platform::dispatch::DispatchQueue queue_;
    const uid_t userID_;
    // Filled before resume(), read-only after.
    std::map<std::string, Method> methods_;

    WexBase::UnfairLock mutex_;
    bool resumed_ WEX_GUARDED_BY(mutex_) = false;
    bool invalidated_ WEX_GUARDED_BY(mutex_) = false;
    std::deque<std::function<void()>> work_ WEX_GUARDED_BY(mutex_);

    // Held by resume() and invalidate(), so neither sees the other half done.
    WexBase::UnfairLock lifecycleMutex_;
    // Held while an authorizer or a handler runs.
    WexBase::UnfairLock deliveryMutex_;
    platform::posix::FileDescriptor wake_;
    std::thread thread_;
    // The bus thread's own once it runs.
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> daemon_;
    std::unique_ptr<sdbus::IObject> object_;
    std::map<std::uint64_t, Pending> pending_;
    std::uint64_t nextToken_ = 1;

    friend struct PlainReply::State;
};

struct PlainReply::State {
    State(std::weak_ptr<PlainInterfaceServer::Impl> server, std::uint64_t token)
        : server(std::move(server)), token(token) {}
    ~State() {
        if (answered.exchange(true)) return;
        if (const auto self = server.lock()) self->answerError(token, {PlainInterfaceServer::Impl::kFailed, "The call was not answered"});
    }
    std::weak_ptr<PlainInterfaceServer::Impl> server;
    const std::uint64_t token;
    std::atomic<bool> answered{false};
};

void PlainReply::operator()(XPCObject::Array results) const {
    if (state_->answered.exchange(true)) return;
    if (const auto server = state_->server.lock()) server->answer(state_->token, std::move(results));
}

void PlainReply::fail(PlainError error) const {
    if (state_->answered.exchange(true)) return;
    if (const auto server = state_->server.lock()) server->answerError(state_->token, std::move(error));
}

PlainInterfaceServer::PlainInterfaceServer(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}

PlainInterfaceServer::~PlainInterfaceServer() { invalidate(); }

void PlainInterfaceServer::addMethod(PlainMethod method, Handler handler) {
    impl_->addMethod(std::move(method), std::move(handler));
}

void PlainInterfaceServer::resume() { impl_->resume(); }

void PlainInterfaceServer::invalidate() { impl_->invalidate(); }

} // namespace platform::xpc
