/*
 * Builds a serial delivery queue from an event thread that the returned function and its copies
 * share.
 */
#include "platform/xpc/DeliveryQueue.hpp"

#include "platform/xpc/detail/EventThread.hpp"

#include <memory>

namespace platform::xpc {

DeliveryQueue makeSerialQueue(const std::string& name) {
    auto thread = std::make_shared<detail::EventThread>(name);
    return [thread](std::function<void()> work) { thread->post(std::move(work)); };
}

} // namespace platform::xpc
