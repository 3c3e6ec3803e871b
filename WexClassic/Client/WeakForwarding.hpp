#pragma once

// How the objects a connection serves (the classic client's event
// forwarder, the pairing client's delegate) reach their owner: held weakly,
// so the connection does not keep it alive, and the strong reference taken
// for one message is let go in a later block of `queue`. Were it the last
// one, the owner (and with it the object being served) would otherwise be
// destroyed inside the bus layer's handler, which must not unexport its own
// object.

#include "platform/dispatch/DispatchQueue.hpp"

#include <memory>
#include <utility>

namespace WexClassic {

template <class Owner, class F>
void forwardToWeakOwner(const std::weak_ptr<Owner>& owner, const platform::dispatch::DispatchQueue& queue, F&& body) {
    auto strong = owner.lock();
    if (!strong) return;
    std::forward<F>(body)(*strong);
    queue.async([keep = std::move(strong)] {});
}

} // namespace WexClassic
