#include "platform/xpc/XPCRemoteObject.hpp"

#include <future>

namespace platform::xpc {

namespace {

// How long past a call's own time-out a blocking caller waits before it gives
// up on its own; the transport ends every call by its time-out, so this only
// bounds the wait should it not.
constexpr std::chrono::seconds kWaitAllowance{5};

} // namespace

XPCObject::Array XPCRemoteObject::call(const std::string& member, XPCObject::Array arguments,
                                       std::chrono::milliseconds timeout) const {
    if (route_->isTransportThread()) {
        throw XPCError(XPCError::Code::invalid, "A blocking call on the transport's own thread");
    }
    auto promise = std::make_shared<std::promise<CallResult>>();
    auto future = promise->get_future();
    route_->resolve([promise, member, arguments = std::move(arguments), timeout](auto resolved) mutable {
        if (auto* error = std::get_if<XPCError>(&resolved)) {
            promise->set_value(*error);
            return;
        }
        const auto& target = std::get<detail::RemoteRoute::Target>(resolved);
        target.transport->call(target.destination, target.objectPath, member, std::move(arguments), timeout,
                               [promise](CallResult result) { promise->set_value(std::move(result)); });
    });
    if (future.wait_for(route_->resolveTimeout() + timeout + kWaitAllowance) != std::future_status::ready) {
        throw XPCError(XPCError::Code::timedOut, member + " got no reply in time");
    }
    auto result = future.get();
    if (auto* error = std::get_if<XPCError>(&result)) throw *error;
    return std::get<XPCObject::Array>(std::move(result));
}

void XPCRemoteObject::callAsync(const std::string& member, XPCObject::Array arguments,
                                std::chrono::milliseconds timeout, std::function<void(CallResult)> completion) const {
    auto route = route_;
    route_->resolve([route, member, arguments = std::move(arguments), timeout,
                     completion = std::move(completion)](auto resolved) mutable {
        if (auto* error = std::get_if<XPCError>(&resolved)) {
            route->deliver([completion = std::move(completion), error = *error] { completion(error); });
            return;
        }
        const auto& target = std::get<detail::RemoteRoute::Target>(resolved);
        target.transport->call(target.destination, target.objectPath, member, std::move(arguments), timeout,
                               [route, completion = std::move(completion)](CallResult result) mutable {
                                   route->deliver([completion = std::move(completion),
                                                   result = std::move(result)]() mutable {
                                       completion(std::move(result));
                                   });
                               });
    });
}

void XPCRemoteObject::send(const std::string& member, XPCObject::Array arguments) const {
    route_->resolve([member, arguments = std::move(arguments)](auto resolved) mutable {
        if (const auto* target = std::get_if<detail::RemoteRoute::Target>(&resolved)) {
            target->transport->send(target->destination, target->objectPath, member, std::move(arguments));
        }
    });
}

} // namespace platform::xpc
