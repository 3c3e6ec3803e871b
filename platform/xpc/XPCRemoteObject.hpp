#pragma once

// A proxy of an object in another process: a client's service object, a
// server's connected client (for pushed events) or an object handed across
// by endpoint. Cheap to copy; copies reach the same object.
//
// Every call carries its own time-out. A call that cannot reach the object
// ends with XPCError: interrupted (the peer went away meanwhile), invalid
// (no usable connection), refused, timedOut, or the peer's own error.
//
//   auto name = proxy.call("fetchNameForDeviceWith:reply:", {XPCObject::data(address)}, 5s);
//   proxy.send("prewarm", {});

#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCEndpoint.hpp"
#include "platform/xpc/XPCObject.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform::xpc {

namespace detail {

// Where a remote object's messages go. A client's route reconnects first when
// its connection was lost; a fixed route always names the same object.
class RemoteRoute {
public:
    struct Target {
        std::shared_ptr<Transport> transport;
        std::string destination;
        std::string objectPath;
    };

    virtual ~RemoteRoute() = default;
    // Gives the target, connecting first where the owner does; at most
    // resolveTimeout() passes before handler runs.
    virtual void resolve(std::function<void(std::variant<Target, XPCError>)> handler) = 0;
    virtual std::chrono::milliseconds resolveTimeout() const = 0;
    // Runs work where the owner delivers completions (its delivery queue).
    virtual void deliver(std::function<void()> work) = 0;
    virtual XPCEndpoint endpoint() const = 0;
    // Whether the calling thread is the owner's transport thread, where a
    // blocking call would wait for itself.
    virtual bool isTransportThread() const = 0;
};

} // namespace detail

class XPCRemoteObject {
public:
    explicit XPCRemoteObject(std::shared_ptr<detail::RemoteRoute> route) : route_(std::move(route)) {}

    // Sends member and waits for the reply values; throws XPCError. Must not
    // be called on the owner's transport thread.
    XPCObject::Array call(const std::string& member, XPCObject::Array arguments,
                          std::chrono::milliseconds timeout) const;
    // The same without waiting: completion receives the reply values or the
    // error, on the owner's delivery queue.
    void callAsync(const std::string& member, XPCObject::Array arguments, std::chrono::milliseconds timeout,
                   std::function<void(CallResult)> completion) const;
    // A one-way message: no reply, no error; dropped when the object cannot
    // be reached.
    void send(const std::string& member, XPCObject::Array arguments) const;

    // Where the object is served.
    XPCEndpoint endpoint() const { return route_->endpoint(); }

private:
    std::shared_ptr<detail::RemoteRoute> route_;
};

} // namespace platform::xpc
