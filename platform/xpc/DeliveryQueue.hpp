#pragma once

// Where a server or client delivers incoming messages, replies of
// asynchronous calls and connection-state changes: anything that runs work
// later, one item at a time in order (a serial dispatch queue, the main
// queue). A dispatch queue adapts as [&queue](auto work) { queue.async(std::move(work)); }.

#include <functional>
#include <string>

namespace platform::xpc {

using DeliveryQueue = std::function<void(std::function<void()>)>;

// A serial queue on a thread of its own, which lives as long as the returned
// function (and every copy of it).
DeliveryQueue makeSerialQueue(const std::string& name);

} // namespace platform::xpc
