#include "platform/xpc/XPCNameHolder.hpp"

#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCError.hpp"

#include <future>
#include <memory>
#include <variant>

namespace platform::xpc {

namespace {

template <class T>
std::optional<T> awaitAnswer(std::future<std::variant<T, XPCError>> answer, std::chrono::milliseconds timeout) {
    if (answer.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    auto value = answer.get();
    if (auto* found = std::get_if<T>(&value)) return std::move(*found);
    return std::nullopt;
}

} // namespace

std::optional<XPCPeer> busNameHolder(const std::string& name, std::chrono::milliseconds timeout) {
    std::shared_ptr<Transport> transport;
    try {
        transport = Transport::sessionBus();
    } catch (const XPCError&) {
        return std::nullopt;
    }
    // The promises outlive a late answer: the handlers hold them.
    auto owner = std::make_shared<std::promise<std::variant<std::string, XPCError>>>();
    transport->resolveName(name, false, timeout, [owner](auto result) { owner->set_value(std::move(result)); });
    const auto uniqueName = awaitAnswer(owner->get_future(), timeout);
    std::optional<XPCPeer> holder;
    if (uniqueName) {
        auto peer = std::make_shared<std::promise<std::variant<XPCPeer, XPCError>>>();
        transport->inspectPeer(*uniqueName, timeout, [peer](auto result) { peer->set_value(std::move(result)); });
        holder = awaitAnswer(peer->get_future(), timeout);
    }
    transport->close();
    return holder;
}

} // namespace platform::xpc
