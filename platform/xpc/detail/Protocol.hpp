#pragma once

// The layer's own conventions on the bus, shared by servers and clients.

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/XPCRemoteObject.hpp"
#include "platform/xpc/BusServiceAddress.hpp"

#include "WexBase/Cancellable.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace platform::xpc::detail {

// A client announces itself with kConnectMember (argument: the object path of
// its client object, or null) before anything else, and leaves with
// kDisconnectMember. Members that start with "#" are the layer's own.
inline constexpr const char* kConnectMember = "#connect";
inline constexpr const char* kDisconnectMember = "#disconnect";

// Where a client serves its client object, and the prefix of the paths of
// objects handed across.
inline constexpr const char* kClientObjectPath = "/xpc/client";
inline constexpr const char* kHandedObjectPathPrefix = "/xpc/objects/";

// Bounds the bus's own questions (owner of a name, credentials of a peer).
inline constexpr std::chrono::seconds kBusQueryTimeout{10};

// A route to one object at a fixed bus name and path, or one that always
// fails (an endpoint this side may not call).
class FixedRoute : public RemoteRoute {
public:
    FixedRoute(std::weak_ptr<Transport> transport, XPCEndpoint endpoint, platform::dispatch::DispatchQueue queue,
               std::optional<XPCError> failure = std::nullopt)
        : transport_(std::move(transport)), endpoint_(std::move(endpoint)), queue_(std::move(queue)),
          failure_(std::move(failure)) {}

    void resolve(std::function<void(std::variant<Target, XPCError>)> handler) override {
        if (failure_) return handler(*failure_);
        auto transport = transport_.lock();
        if (!transport) return handler(XPCError(XPCError::Code::invalid, "The connection was invalidated"));
        handler(Target{std::move(transport), endpoint_.busName, endpoint_.objectPath});
    }
    std::chrono::milliseconds resolveTimeout() const override { return std::chrono::milliseconds(0); }
    void deliver(std::function<void()> work) override { queue_.async(std::move(work)); }
    XPCEndpoint endpoint() const override { return endpoint_; }
    bool isTransportThread() const override {
        const auto transport = transport_.lock();
        return transport && transport->isTransportThread();
    }

private:
    std::weak_ptr<Transport> transport_;
    XPCEndpoint endpoint_;
    platform::dispatch::DispatchQueue queue_;
    std::optional<XPCError> failure_;
};

// Whether text is a valid object path: "/" or "/"-separated elements of
// [A-Za-z0-9_].
bool isValidObjectPath(const std::string& path);

// Whether text is a well-known bus name or a unique connection name
// (":" and dot-separated elements of [A-Za-z0-9_-]).
bool isValidConnectionName(const std::string& name);

// The arguments of a message whose sender passed the peer check; nullopt,
// with the call answered invalidArguments, when they are malformed. On the
// transport's thread.
std::optional<XPCObject::Array> decodeArguments(Transport& transport, const IncomingMessage& message);

// A token that runs action once, when cancelled or destroyed.
WexBase::Cancellable makeToken(std::function<void()> action);

// Serves an object handed across at the number's path until the returned
// token goes; gives its endpoint. Throws what exportObject() throws.
std::pair<XPCEndpoint, WexBase::Cancellable> serveHandedObject(const std::shared_ptr<Transport>& transport,
                                                                std::uint64_t number,
                                                                Transport::MessageHandler handler);

} // namespace platform::xpc::detail
