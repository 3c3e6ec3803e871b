/*
 * Follows the helper's device feeds over XPC and hands them to streams, with blocking calls for
 * one-off queries. The first events() call connects and subscribes; after that, device events go
 * to every registered stream, and a full Snapshot follows each successful subscription, each
 * resync request and each further events() call. The XPC handlers share a State object with the
 * client and hold it weakly, while pending asynchronous replies keep it alive. A lock guards the
 * client pointer, the subscription record and the stream list.
 */
#include "WexCore/Feeds/DeviceFeedsClient.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexCore {

using platform::xpc::CallResult;
using platform::xpc::XPCError;
using platform::xpc::XPCMessage;
using platform::xpc::XPCObject;
using platform::xpc::XPCReply;

namespace {

const platform::log::Logger& feedsClientLog() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "DeviceFeedsClient");
    return logger;
}

// Strict decoder for both devices() and the snapshots: the first reply element must be the list,
// and one bad entry fails it all, so a partial list is not mistaken for the full set. An empty
// list is valid and gives no devices.
std::vector<FeedDevice> feedDevicesFromReply(const XPCObject::Array& reply) {
    const auto* listed = reply.empty() ? nullptr : reply.front().arrayElements();
    if (!listed) throw XPCError(XPCError::Code::replyInvalid, "The device list is no list.");
    std::vector<FeedDevice> devices;
    for (const auto& entry : *listed) {
        auto device = FeedDevice::fromWire(entry);
        if (!device) throw XPCError(XPCError::Code::replyInvalid, "A listed device does not decode.");
        devices.push_back(std::move(*device));
    }
    return devices;
}

} // namespace

// What the client object's handlers and the state observer share with the
// client; `client` is cleared before the connection ends.
struct DeviceFeedsClient::State {
    std::chrono::milliseconds timeout{};
    WexBase::UnfairLock lock;
    // Not owned. The destructor sets it to null under the lock, after which service() returns
    // nullopt and the requests below quietly do nothing.
    platform::xpc::XPCClient* client WEX_GUARDED_BY(lock) = nullptr;
    // Set by the first events() call and not reset. Until then a connection opened for a plain
    // query such as devices() is left unsubscribed.
    bool subscribed WEX_GUARDED_BY(lock) = false;
    // The service connection subscribed last: each is subscribed once.
    std::string subscribedTo WEX_GUARDED_BY(lock);
    std::vector<WexFoundation::AsyncStream<Update>::Feed> feeds WEX_GUARDED_BY(lock);

    void yield(const Update& update) {
        std::vector<WexFoundation::AsyncStream<Update>::Feed> targets;
        {
            // The list is copied under the lock and the feeds are called after its release, so
            // code run by a yield can take the lock without deadlock.
            WexBase::UnfairLockGuard guard(lock);
            targets = feeds;
        }
        for (const auto& feed : targets) feed.yield(update);
    }

    std::optional<platform::xpc::XPCRemoteObject> service() {
        WexBase::UnfairLockGuard guard(lock);
        return client ? client->serviceObject() : std::nullopt;
    }

    // Reads every device and streams them as one Snapshot.
    void readDevices(const std::shared_ptr<State>& self) {
        const auto target = service();
        if (!target) return;
        target->callAsync("devices", {}, timeout, [self](CallResult result) {
            const auto* reply = std::get_if<XPCObject::Array>(&result);
            // There is no caller to throw to here, so failures are logged and the streams get no
            // snapshot for this attempt.
            if (!reply) return feedsClientLog().error("Reading the devices failed: " + std::get<XPCError>(result).errorDescription());
            try {
                self->yield(Snapshot{feedDevicesFromReply(*reply)});
            } catch (const XPCError& error) {
                feedsClientLog().error(error.errorDescription());
            }
        });
    }

    // Subscribes the service's current connection unless done already,
    // then reads the devices.
    void subscribe(const std::shared_ptr<State>& self) {
        const auto target = service();
        if (!target) return;
        const auto connection = target->endpoint().busName;
        {
            WexBase::UnfairLockGuard guard(lock);
            // events() and the state observer can both arrive here for one connection. Whichever
            // takes the lock first records the bus name before sending, so the second finds it
            // equal and returns; after a restart the name differs and the new connection is
            // subscribed.
            if (!subscribed || subscribedTo == connection) return;
            subscribedTo = connection;
        }
        target->callAsync("subscribe", {}, timeout, [self, connection](CallResult result) {
            if (const auto* error = std::get_if<XPCError>(&result)) {
                {
                    WexBase::UnfairLockGuard guard(self->lock);
                    // Forgetting the name lets a later connected report try again. The comparison
                    // matters because a late failure of an old connection must not erase the
                    // record of a newer one.
                    if (self->subscribedTo == connection) self->subscribedTo.clear();
                }
                return feedsClientLog().error("Subscribing failed: " + error->errorDescription());
            }
            // Read only after subscribing, since a change falling between an earlier read and the
            // subscription would be missed.
            self->readDevices(self);
        });
    }
};

DeviceFeedsClient::DeviceFeedsClient(Options options) : options_(std::move(options)), state_(std::make_shared<State>()) {
    state_->timeout = options_.timeout;
    const std::weak_ptr<State> weak = state_;
    auto callbacks = std::make_shared<platform::xpc::XPCExportedObject>();
    callbacks->handle("deviceEvent", [weak](const XPCMessage& message, XPCReply reply) {
        // Answered before decoding, so the sender gets its reply even when the event is dropped or
        // the state is gone.
        reply();
        const auto state = weak.lock();
        if (!state) return;
        if (auto event = DeviceFeedEvent::fromWire(message.argument(0))) {
            state->yield(std::move(*event));
        } else {
            feedsClientLog().error("Dropped a device event that does not decode.");
        }
    });
    callbacks->handle("resync", [weak](const XPCMessage&, XPCReply reply) {
        reply();
        if (const auto state = weak.lock()) state->readDevices(state);
    });
    client_ = std::make_unique<platform::xpc::XPCClient>(
        WexFoundation::XPCServiceID::WexloHelper(),
        platform::xpc::XPCClient::Options{.clientObject = callbacks,
                                          .connectTimeout = options_.timeout,
                                          .transport = options_.transport,
                                          .peerPolicy = options_.peerPolicy});
    {
        // Must come before the observer below is installed: a connected report that found no
        // client would return from subscribe() without subscribing.
        WexBase::UnfairLockGuard guard(state_->lock);
        state_->client = client_.get();
    }
    // A new connection (the service restarted) is subscribed again.
    stateObservation_ = client_->observeState([weak](platform::xpc::XPCConnectionState connection) {
        const auto state = weak.lock();
        if (state && connection == platform::xpc::XPCConnectionState::connected) state->subscribe(state);
    });
}

DeviceFeedsClient::~DeviceFeedsClient() {
    // Order matters: the observation goes first, then the shared pointer is cleared, and only then
    // is the connection ended, so service() cannot reach a client being torn down.
    stateObservation_ = {};
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        state_->client = nullptr;
    }
    client_->invalidate();
}

XPCObject::Array DeviceFeedsClient::call(const std::string& member) {
    std::variant<platform::xpc::XPCRemoteObject, XPCError> service =
        XPCError(XPCError::Code::invalid, "The device feeds are not reachable.");
    // The callback writes to a local variable by reference, so it has to run before this returns,
    // hence the synchronous mode. If it sets nothing, the initial error is thrown.
    client_->fetchServiceObject(platform::xpc::XPCServiceObjectSynchronicity::synchronous,
                                [&](auto result) { service = std::move(result); });
    if (const auto* error = std::get_if<XPCError>(&service)) throw *error;
    return std::get<platform::xpc::XPCRemoteObject>(service).call(member, {}, options_.timeout);
}

// Decoding errors reach the caller as XPCError here, whereas readDevices() logs them.
std::vector<FeedDevice> DeviceFeedsClient::devices() { return feedDevicesFromReply(call("devices")); }

WexBase::Data DeviceFeedsClient::stateSnapshotBytes(const XPCObject::Array& reply) {
    const auto* bytes = reply.empty() ? nullptr : reply.front().dataContents();
    if (!bytes) throw XPCError(XPCError::Code::replyInvalid, "The state snapshot is no data.");
    return *bytes;
}

WexBase::Data DeviceFeedsClient::mobileStateSnapshotData() { return stateSnapshotBytes(call("mobileStateSnapshot")); }

DeviceFeedsClient::StateSnapshot DeviceFeedsClient::mobileStateSnapshot() {
    // Whatever the decoding throws passes to the caller, unlike in deviceFromWireBytes().
    return WexFoundation::Coding::fromPropertyList<StateSnapshot>(mobileStateSnapshotData());
}

platform::xpc::XPCEndpoint DeviceFeedsClient::mobileServiceEndpoint() {
    // A missing endpoint fails as remoteFailure: the feeds' error is its
    // remoteCause(), its message the description.
    const auto reply = call("mobileServiceEndpoint");
    const auto endpoint = reply.empty() ? std::nullopt : reply.front().endpointValue();
    if (!endpoint) throw XPCError(XPCError::Code::replyInvalid, "The service endpoint is no endpoint.");
    return *endpoint;
}

WexFoundation::AsyncStream<DeviceFeedsClient::Update> DeviceFeedsClient::events() {
    auto [stream, feed] = WexFoundation::AsyncStream<Update>::make();
    bool first = false;
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        // Registered before any request goes out, so the resulting snapshot finds this stream in
        // the list.
        state_->feeds.push_back(feed);
        // exchange returns the old value: false for the first call, making first true, and true
        // for later ones. Sharing the lock with the registration lets only one of two concurrent
        // callers be first.
        first = !std::exchange(state_->subscribed, true);
    }
    if (first) {
        // A connection made now is subscribed by the state observer too;
        // subscribe() does it once either way.
        client_->connect();
        // Does nothing if no service object exists yet; the observer then subscribes once the
        // connection is up.
        state_->subscribe(state_);
    } else {
        // The subscription is already requested, so only a snapshot is needed. It goes to every
        // stream, so older ones receive another full list as well.
        state_->readDevices(state_);
    }
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(stream);
}

} // namespace WexCore
