#include "platform/xpc/XPCClient.hpp"

#include "platform/xpc/XPCServiceInstances.hpp"
#include "platform/xpc/detail/Log.hpp"
#include "platform/xpc/detail/Protocol.hpp"
#include "platform/posix/ChildProcess.hpp"

#include "WexBase/UnfairLock.hpp"

#include <fmt/format.h>

#include <csignal>
#include <future>
#include <map>
#include <thread>
#include <utility>

namespace platform::xpc {

namespace {

using Clock = std::chrono::steady_clock;
using ConnectHandler = std::function<void(std::optional<XPCError>)>;

constexpr const char* kLogCategory = "XPCClient";

} // namespace

class XPCClient::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl(BusServiceAddress service, Options options)
        : service_(std::move(service)), options_(std::move(options)),
          policy_(options_.peerPolicy ? *options_.peerPolicy : PeerPolicy::standard()),
          queue_(options_.queue.value_or(platform::dispatch::DispatchQueue("XPCClient"))) {}

    const BusServiceAddress& service() const { return service_; }
    std::chrono::milliseconds connectTimeout() const { return options_.connectTimeout; }
    void deliver(std::function<void()> work) { queue_.async(std::move(work)); }
    bool isDeliveryQueue() const { return queue_.isCurrent(); }

    void setRequirement(std::string requirement) {
        WexBase::UnfairLockGuard lock(mutex_);
        requirement_ = std::move(requirement);
    }

    XPCConnectionState state() const {
        WexBase::UnfairLockGuard lock(mutex_);
        return state_;
    }

    bool setServiceInstance(const WexBase::UUID& instance) {
        if (service_.kind() == BusServiceAddress::Kind::endpoint || !XPCServiceInstances::executable(service_.name())) {
            return false;
        }
        WexBase::UnfairLockGuard lock(mutex_);
        if (everConnected_ || connecting_ || child_) return false;
        instance_ = instance;
        instanceName_ = XPCServiceInstances::instanceName(service_.name(), instance);
        return true;
    }

    // Connects unless connected; done runs once the attempt ends (on the
    // transport's thread, or at once).
    void connectAsync(ConnectHandler done) {
        std::shared_ptr<Transport> transport;
        {
            WexBase::UnfairUniqueLock lock(mutex_);
            if (invalidated_) {
                lock.unlock();
                return done(XPCError(XPCError::Code::invalid, "The connection was invalidated"));
            }
            if (state_ == XPCConnectionState::connected) {
                lock.unlock();
                return done(std::nullopt);
            }
            if (state_ == XPCConnectionState::disconnected && !options_.reconnectAutomatically && everConnected_) {
                lock.unlock();
                return done(XPCError(XPCError::Code::interrupted, "The connection to " + service_.name() + " was lost"));
            }
            // An instance is spawned once per client: a second spawn under the
            // same instance would race the first process for its name.
            if (state_ == XPCConnectionState::failed && !options_.reconnectAutomatically && instanceName_) {
                const auto error = lastError_.value_or(XPCError(XPCError::Code::invalid, "Not connected"));
                lock.unlock();
                return done(error);
            }
            waiters_.push_back(std::move(done));
            if (connecting_) return;
            connecting_ = true;
            transport = transport_;
        }
        if (!transport) {
            try {
                transport = makeTransport();
            } catch (const XPCError& error) {
                return finishConnect(error, {}, {});
            }
        }
        const auto deadline = Clock::now() + options_.connectTimeout;
        bool activate = service_.kind() != BusServiceAddress::Kind::endpoint;
        std::string name = service_.name();
        if (const auto instance = instanceName()) {
            // The bus does not start instances: this client does, then waits for the name.
            if (auto failure = spawnInstance(*transport)) return finishConnect(*failure, {}, {});
            {
                WexBase::UnfairLockGuard lock(mutex_);
                awaitingInstance_ = AwaitedInstance{transport, deadline};
            }
            name = *instance;
            activate = false;
        }
        transport->resolveName(name, activate, remaining(deadline),
                               [weak = weak_from_this(), transport, deadline](auto result) {
                                   if (auto self = weak.lock()) self->onResolved(transport, deadline, std::move(result));
                               });
    }

    void connect() {
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (transport_ && transport_->isTransportThread()) {
                detail::log(detail::LogLevel::error, kLogCategory, "connect() on the transport's own thread");
                return;
            }
        }
        auto promise = std::make_shared<std::promise<void>>();
        auto future = promise->get_future();
        connectAsync([promise](const std::optional<XPCError>&) { promise->set_value(); });
        if (instanceName() && future.wait_for(options_.connectTimeout) != std::future_status::ready) {
            // Nothing on the bus answers for an instance that never claims its name.
            bool abandoned = false;
            {
                WexBase::UnfairLockGuard lock(mutex_);
                abandoned = awaitingInstance_.has_value();
                awaitingInstance_.reset();
            }
            if (abandoned) {
                finishConnect(XPCError(XPCError::Code::timedOut, "The instance of " + service_.name() + " did not start"),
                              {}, {});
            }
        }
        future.wait_for(options_.connectTimeout + std::chrono::seconds(5));
    }

    std::optional<XPCError> lastError() const {
        WexBase::UnfairLockGuard lock(mutex_);
        return lastError_;
    }

    std::optional<XPCPeer> servicePeer() const {
        WexBase::UnfairLockGuard lock(mutex_);
        if (state_ != XPCConnectionState::connected) return std::nullopt;
        return ownerPeer_;
    }

    std::optional<XPCRemoteObject> serviceObject() {
        WexBase::UnfairLockGuard lock(mutex_);
        if (state_ != XPCConnectionState::connected) return std::nullopt;
        return makeServiceObject();
    }

    XPCRemoteObject makeServiceObject() { return XPCRemoteObject(std::make_shared<ServiceRoute>(weak_from_this())); }

    // The target of the service object once connected.
    std::variant<detail::RemoteRoute::Target, XPCError> serviceTarget() {
        WexBase::UnfairLockGuard lock(mutex_);
        if (state_ != XPCConnectionState::connected || !transport_) {
            return lastError_ ? *lastError_ : XPCError(XPCError::Code::invalid, "Not connected");
        }
        return detail::RemoteRoute::Target{transport_, owner_, service_.objectPath()};
    }

    WexBase::Cancellable registerWait(std::shared_ptr<detail::ContinuationState> wait) {
        WexBase::UnfairLockGuard lock(mutex_);
        const auto identifier = nextIdentifier_++;
        waits_[identifier] = wait;
        return detail::makeToken([weak = weak_from_this(), identifier] {
            if (auto self = weak.lock()) {
                WexBase::UnfairLockGuard lock(self->mutex_);
                self->waits_.erase(identifier);
            }
        });
    }

    WexBase::Cancellable observeState(StateObserver observer) {
        WexBase::UnfairLockGuard lock(mutex_);
        const auto identifier = nextIdentifier_++;
        observers_[identifier] = std::move(observer);
        return detail::makeToken([weak = weak_from_this(), identifier] {
            if (auto self = weak.lock()) {
                WexBase::UnfairLockGuard lock(self->mutex_);
                self->observers_.erase(identifier);
            }
        });
    }

    XPCRemoteObject remoteObject(const XPCEndpoint& endpoint) {
        WexBase::UnfairLockGuard lock(mutex_);
        std::optional<XPCError> failure;
        if (state_ != XPCConnectionState::connected || endpoint.busName != owner_) {
            failure = XPCError(XPCError::Code::refused, "The endpoint " + endpoint.description() +
                                                            " does not belong to the connected service");
        }
        return XPCRemoteObject(std::make_shared<detail::FixedRoute>(transport_, endpoint, queue_, failure));
    }

    std::pair<XPCEndpoint, WexBase::Cancellable> exportObject(std::shared_ptr<XPCExportedObject> object) {
        std::shared_ptr<Transport> transport;
        std::uint64_t number;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (!transport_ || state_ != XPCConnectionState::connected) {
                throw XPCError(XPCError::Code::invalid, "Not connected to " + service_.name());
            }
            transport = transport_;
            number = nextIdentifier_++;
        }
        return detail::serveHandedObject(transport, number, handlerFor(std::move(object)));
    }

    void invalidate() {
        std::shared_ptr<Transport> transport;
        std::string owner;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (invalidated_) return;
            invalidated_ = true;
            // A connection that already failed or was lost keeps that reason:
            // an invalidation handler reacting to the failure must not turn a
            // refusal into "invalidated" for a caller still reading it.
            if (state_ == XPCConnectionState::connected || !lastError_) {
                lastError_ = XPCError(XPCError::Code::invalid, "The connection was invalidated");
            }
            if (state_ == XPCConnectionState::connected) setStateLocked(XPCConnectionState::disconnected);
            transport = std::move(transport_);
            owner = std::exchange(owner_, {});
        }
        if (transport) {
            if (!owner.empty()) transport->send(owner, service_.objectPath(), detail::kDisconnectMember, {});
            transport->close();
        }
        failWaits(XPCError(XPCError::Code::invalid, "The connection was invalidated"));
        // A connection attempt still running ends now, not at its time-out.
        std::vector<ConnectHandler> waiters;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            waiters = std::exchange(waiters_, {});
        }
        for (auto& waiter : waiters) waiter(XPCError(XPCError::Code::invalid, "The connection was invalidated"));
        reapInstance();
    }

    ~Impl() { reapInstance(); }

private:
    // The route of the service object: it follows the connection, connecting
    // again first when the client reconnects automatically.
    class ServiceRoute : public detail::RemoteRoute {
    public:
        explicit ServiceRoute(std::weak_ptr<Impl> client) : client_(std::move(client)) {}

        void resolve(std::function<void(std::variant<Target, XPCError>)> handler) override {
            auto client = client_.lock();
            if (!client) return handler(XPCError(XPCError::Code::invalid, "The client is gone"));
            client->connectAsync([client, handler = std::move(handler)](const std::optional<XPCError>& error) {
                if (error) return handler(*error);
                handler(client->serviceTarget());
            });
        }
        std::chrono::milliseconds resolveTimeout() const override {
            auto client = client_.lock();
            return client ? client->connectTimeout() : std::chrono::milliseconds(0);
        }
        void deliver(std::function<void()> work) override {
            if (auto client = client_.lock()) client->deliver(std::move(work));
        }
        XPCEndpoint endpoint() const override {
            auto client = client_.lock();
            if (!client) return {};
            WexBase::UnfairLockGuard lock(client->mutex_);
            return XPCEndpoint{client->owner_.empty() ? client->service_.name() : client->owner_,
                               client->service_.objectPath()};
        }

        bool isTransportThread() const override {
            auto client = client_.lock();
            if (!client) return false;
            WexBase::UnfairLockGuard lock(client->mutex_);
            return client->transport_ && client->transport_->isTransportThread();
        }

    private:
        std::weak_ptr<Impl> client_;
    };

    static std::chrono::milliseconds remaining(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return std::max(left, std::chrono::milliseconds(1));
    }

    std::shared_ptr<Transport> makeTransport() {
        auto transport = options_.transport ? options_.transport() : Transport::sessionBus();
        std::weak_ptr<Impl> weak = weak_from_this();
        transport->setNameOwnerHandler([weak](const auto& name, const auto& oldOwner, const auto& newOwner) {
            if (auto self = weak.lock()) self->onNameOwnerChanged(name, oldOwner, newOwner);
        });
        transport->setClosedHandler([weak] {
            if (auto self = weak.lock()) self->onClosed();
        });
        if (options_.clientObject) {
            try {
                transport->exportObject(detail::kClientObjectPath, handlerFor(options_.clientObject));
            } catch (...) {
                transport->close();
                throw;
            }
        }
        WexBase::UnfairLockGuard lock(mutex_);
        transport_ = transport;
        return transport;
    }

    // Routes messages for object to this client, which admits only the
    // connected service's.
    Transport::MessageHandler handlerFor(std::shared_ptr<XPCExportedObject> object) {
        return [weak = weak_from_this(), object = std::move(object)](IncomingMessage message) {
            if (auto self = weak.lock()) self->onIncoming(object, std::move(message));
        };
    }

    void onIncoming(const std::shared_ptr<XPCExportedObject>& object, IncomingMessage message) {
        std::shared_ptr<Transport> transport;
        XPCPeer peer;
        bool fromService;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            transport = transport_;
            fromService = state_ == XPCConnectionState::connected && message.sender == owner_;
            peer = ownerPeer_;
        }
        if (!transport) return;
        XPCReply reply(transport, message.replyToken);
        if (!fromService) {
            detail::log(detail::LogLevel::error, kLogCategory,
                        fmt::format("Refused {} from {}: not the connected service {}", message.member,
                                    message.sender, service_.name()));
            return reply.fail(XPCError(XPCError::Code::refused, "Not the connected service"));
        }
        auto arguments = detail::decodeArguments(*transport, message);
        if (!arguments) return;
        queue_.async([object, reply, message = XPCMessage{std::move(message.member), std::move(*arguments),
                                                    std::move(peer)}]() mutable { object->invoke(message, reply); });
    }

    void onResolved(const std::shared_ptr<Transport>& transport, Clock::time_point deadline,
                    std::variant<std::string, XPCError> result) {
        if (instanceName()) {
            // An instance not on the bus yet is awaited through its name's announcement.
            WexBase::UnfairLockGuard lock(mutex_);
            if (!awaitingInstance_ || std::holds_alternative<XPCError>(result)) return;
            awaitingInstance_.reset();
        }
        if (auto* error = std::get_if<XPCError>(&result)) return finishConnect(*error, {}, {});
        const auto owner = std::get<std::string>(result);
        transport->inspectPeer(owner, remaining(deadline), [weak = weak_from_this(), transport, deadline](auto peer) {
            if (auto self = weak.lock()) self->onInspected(transport, deadline, std::move(peer));
        });
    }

    void onInspected(const std::shared_ptr<Transport>& transport, Clock::time_point deadline,
                     std::variant<XPCPeer, XPCError> result) {
        if (auto* error = std::get_if<XPCError>(&result)) return finishConnect(*error, {}, {});
        auto peer = std::get<XPCPeer>(std::move(result));
        std::string requirement;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            requirement = requirement_;
        }
        auto reason = policy_.refusalReason(peer, requirement);
        if (!reason && instanceName() && peer.processID != instanceProcess()) {
            reason = fmt::format("its name is owned by process {}, not the spawned instance", peer.processID);
        }
        if (reason) {
            detail::log(detail::LogLevel::error, kLogCategory,
                        fmt::format("Refused service {} at {}: {}", service_.name(), peer.description(), *reason));
            return finishConnect(XPCError(XPCError::Code::refused, "The service " + service_.name() + " was refused"),
                                 {}, {});
        }
        const auto callbackPath =
            options_.clientObject ? XPCObject::string(detail::kClientObjectPath) : XPCObject::null();
        transport->call(peer.busName, service_.objectPath(), detail::kConnectMember, {callbackPath},
                        remaining(deadline), [weak = weak_from_this(), peer](CallResult result) {
                            auto self = weak.lock();
                            if (!self) return;
                            if (auto* error = std::get_if<XPCError>(&result)) return self->finishConnect(*error, {}, {});
                            self->finishConnect(std::nullopt, peer.busName, peer);
                        });
    }

    void finishConnect(std::optional<XPCError> error, std::string owner, XPCPeer peer) {
        std::vector<ConnectHandler> waiters;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            connecting_ = false;
            waiters = std::exchange(waiters_, {});
            if (invalidated_) {
                error = XPCError(XPCError::Code::invalid, "The connection was invalidated");
            } else if (error) {
                setStateLocked(XPCConnectionState::failed);
            } else {
                setStateLocked(XPCConnectionState::connected);
                everConnected_ = true;
                owner_ = std::move(owner);
                ownerPeer_ = std::move(peer);
            }
            lastError_ = error;
        }
        if (error) {
            detail::log(detail::LogLevel::info, kLogCategory,
                        fmt::format("Connecting to {} failed: {}", service_.description(), error->errorDescription()));
        }
        for (auto& waiter : waiters) waiter(error);
    }

    void onNameOwnerChanged(const std::string& name, const std::string& oldOwner, const std::string& newOwner) {
        bool lost = false;
        bool reconnect = false;
        std::optional<AwaitedInstance> appeared;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (invalidated_) return;
            if (awaitingInstance_ && instanceName_ && name == *instanceName_ && !newOwner.empty()) appeared = awaitingInstance_;
        }
        // Found through its announcement: go on as a resolved name would (once, whichever comes first).
        if (appeared) return onResolved(appeared->transport, appeared->deadline, newOwner);
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (invalidated_) return;
            const bool isServiceName = name == (instanceName_ ? *instanceName_ : service_.name());
            if (!owner_.empty() && ((name == owner_ && newOwner.empty()) ||
                                    (isServiceName && oldOwner == owner_ && newOwner != owner_))) {
                lost = true;
                setStateLocked(XPCConnectionState::disconnected);
                owner_.clear();
                lastError_ = XPCError(XPCError::Code::interrupted, "The connection to " + service_.name() + " was lost");
            }
            // A client whose first attempt found no service connects too:
            // its program may have started the service after asking.
            reconnect = options_.reconnectAutomatically && !instanceName_ && isServiceName && !newOwner.empty() &&
                        service_.kind() != BusServiceAddress::Kind::endpoint &&
                        (state_ == XPCConnectionState::disconnected || state_ == XPCConnectionState::failed);
        }
        if (lost) {
            detail::log(detail::LogLevel::info, kLogCategory, "Lost the connection to " + service_.name());
            failWaits(XPCError(XPCError::Code::interrupted, "The connection to " + service_.name() + " was lost"));
        }
        if (reconnect) connectAsync([](const std::optional<XPCError>&) {});
    }

    void onClosed() {
        {
            WexBase::UnfairLockGuard lock(mutex_);
            transport_.reset();
            owner_.clear();
            if (state_ == XPCConnectionState::connected) setStateLocked(XPCConnectionState::disconnected);
            lastError_ = XPCError(XPCError::Code::invalid, "The bus connection was lost");
        }
        failWaits(XPCError(XPCError::Code::invalid, "The bus connection was lost"));
    }

    void failWaits(const XPCError& error) {
        std::vector<std::shared_ptr<detail::ContinuationState>> waits;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            for (const auto& [identifier, wait] : waits_) {
                if (auto strong = wait.lock()) waits.push_back(std::move(strong));
            }
        }
        for (const auto& wait : waits) wait->fail(error);
    }

    // Changes the state and queues its delivery to the observers, under the
    // lock so that deliveries keep the order of the changes.
    void setStateLocked(XPCConnectionState state) WEX_REQUIRES(mutex_) {
        if (state_ == state) return;
        state_ = state;
        queue_.async([weak = weak_from_this(), state] {
            auto self = weak.lock();
            if (!self) return;
            std::vector<StateObserver> observers;
            {
                WexBase::UnfairLockGuard lock(self->mutex_);
                for (const auto& [identifier, observer] : self->observers_) observers.push_back(observer);
            }
            for (const auto& observer : observers) observer(state);
        });
    }

    struct AwaitedInstance {
        std::shared_ptr<Transport> transport;
        Clock::time_point deadline;
    };

    std::optional<std::string> instanceName() const {
        WexBase::UnfairLockGuard lock(mutex_);
        return instanceName_;
    }

    pid_t instanceProcess() const {
        WexBase::UnfairLockGuard lock(mutex_);
        return child_ ? child_->pid() : 0;
    }

    // Starts the instance once, after checking its executable as the peer
    // check would check the process; nothing when it runs.
    std::optional<XPCError> spawnInstance(Transport& transport) {
        WexBase::UnfairLockGuard lock(mutex_);
        if (child_) return std::nullopt;
        const auto executable = XPCServiceInstances::executable(service_.name());
        if (!executable || !instance_) return XPCError(XPCError::Code::invalid, service_.name() + " has no instances");
        XPCPeer candidate = XPCPeer::currentProcess({});
        std::error_code error;
        candidate.executablePath = std::filesystem::canonical(*executable, error);
        candidate.identity = error ? std::nullopt : platform::identity::ExecutableIdentity::read(candidate.executablePath);
        if (error) candidate.executablePath.clear();
        if (const auto reason = policy_.refusalReason(candidate, requirement_)) {
            detail::log(detail::LogLevel::error, kLogCategory,
                        fmt::format("Refused to start {}: {}", executable->string(), *reason));
            return XPCError(XPCError::Code::refused, "The service " + service_.name() + " was refused");
        }
        platform::posix::SpawnOptions options;
        options.arguments = {candidate.executablePath.string()};
        options.environment = platform::posix::ChildProcess::environmentWith(
            {{XPCServiceInstances::kInstanceVariable, instance_->uuidString()},
             {XPCServiceInstances::kClientVariable, transport.uniqueName()}});
        options.output = platform::posix::ChildStream::inherit;
        options.error = platform::posix::ChildStream::inherit;
        options.endsWithParent = true;
        try {
            child_.emplace(platform::posix::ChildProcess::spawn(options));
        } catch (const std::exception& failure) {
            return XPCError(XPCError::Code::invalid, "The instance of " + service_.name() + " cannot start: " + failure.what());
        }
        return std::nullopt;
    }

    // An instance ends once its client left; one that does not is killed.
    void reapInstance() {
        std::optional<platform::posix::ChildProcess> child;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (child_) child.emplace(std::move(*child_));
            child_.reset();
        }
        if (!child) return;
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        while (!child->tryWait() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The destructor kills and reaps a child that is still running.
    }

    const BusServiceAddress service_;
    const Options options_;
    const PeerPolicy policy_;
    const platform::dispatch::DispatchQueue queue_;

    mutable WexBase::UnfairLock mutex_;
    std::optional<WexBase::UUID> instance_ WEX_GUARDED_BY(mutex_);
    std::optional<std::string> instanceName_ WEX_GUARDED_BY(mutex_);
    std::optional<platform::posix::ChildProcess> child_ WEX_GUARDED_BY(mutex_);
    std::optional<AwaitedInstance> awaitingInstance_ WEX_GUARDED_BY(mutex_);
    std::shared_ptr<Transport> transport_ WEX_GUARDED_BY(mutex_);
    XPCConnectionState state_ WEX_GUARDED_BY(mutex_) = XPCConnectionState::notConnected;
    bool everConnected_ WEX_GUARDED_BY(mutex_) = false;
    bool connecting_ WEX_GUARDED_BY(mutex_) = false;
    bool invalidated_ WEX_GUARDED_BY(mutex_) = false;
    std::string owner_ WEX_GUARDED_BY(mutex_);
    XPCPeer ownerPeer_ WEX_GUARDED_BY(mutex_);
    std::string requirement_ WEX_GUARDED_BY(mutex_);
    std::optional<XPCError> lastError_ WEX_GUARDED_BY(mutex_);
    std::vector<ConnectHandler> waiters_ WEX_GUARDED_BY(mutex_);
    std::uint64_t nextIdentifier_ WEX_GUARDED_BY(mutex_) = 1;
    std::map<std::uint64_t, std::weak_ptr<detail::ContinuationState>> waits_ WEX_GUARDED_BY(mutex_);
    std::map<std::uint64_t, StateObserver> observers_ WEX_GUARDED_BY(mutex_);
};

XPCClient::XPCClient(BusServiceAddress service, Options options)
    : impl_(std::make_shared<Impl>(std::move(service), std::move(options))) {}

XPCClient::~XPCClient() { impl_->invalidate(); }

const BusServiceAddress& XPCClient::service() const { return impl_->service(); }

void XPCClient::setCodeSigningRequirement(std::string requirement) { impl_->setRequirement(std::move(requirement)); }

void XPCClient::connect() { impl_->connect(); }

std::optional<XPCRemoteObject> XPCClient::serviceObject() const { return impl_->serviceObject(); }

void XPCClient::fetchServiceObject(XPCServiceObjectSynchronicity synchronicity,
                                   std::function<void(std::variant<XPCRemoteObject, XPCError>)> completion) {
    if (synchronicity == XPCServiceObjectSynchronicity::synchronous) {
        impl_->connect();
        if (auto object = impl_->serviceObject()) return completion(*object);
        return completion(impl_->lastError().value_or(XPCError(XPCError::Code::invalid, "Not connected")));
    }
    impl_->connectAsync([impl = impl_, completion = std::move(completion)](const std::optional<XPCError>& error) {
        impl->deliver([impl, completion, error] {
            if (error) return completion(*error);
            completion(impl->makeServiceObject());
        });
    });
}

XPCConnectionState XPCClient::state() const { return impl_->state(); }

std::optional<XPCPeer> XPCClient::servicePeer() const { return impl_->servicePeer(); }

std::optional<XPCError> XPCClient::lastError() const { return impl_->lastError(); }

WexBase::Cancellable XPCClient::observeState(StateObserver observer) {
    return impl_->observeState(std::move(observer));
}

XPCRemoteObject XPCClient::remoteObject(const XPCEndpoint& endpoint) const { return impl_->remoteObject(endpoint); }

std::pair<XPCEndpoint, WexBase::Cancellable> XPCClient::exportObject(std::shared_ptr<XPCExportedObject> object) {
    return impl_->exportObject(std::move(object));
}

void XPCClient::invalidate() { impl_->invalidate(); }

bool XPCClient::setServiceInstance(const WexBase::UUID& instance) { return impl_->setServiceInstance(instance); }

WexBase::Cancellable XPCClient::registerWait(std::shared_ptr<detail::ContinuationState> wait) {
    return impl_->registerWait(std::move(wait));
}

void XPCClient::checkMayWait(const std::string& function) const {
    if (impl_->isDeliveryQueue()) {
        throw XPCError(XPCError::Code::invalid,
                       function + " would wait on the queue that delivers its own replies; call it from another thread");
    }
}

} // namespace platform::xpc
