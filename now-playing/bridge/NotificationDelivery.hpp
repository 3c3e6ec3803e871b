#pragma once

// The layer posts a change's notifications from its own thread, one change
// after another. The bridge handles them in its serial queue without a
// thread hand-off per change: when the queue is idle the handler runs at once
// on the posting thread, as if on the queue; otherwise it is queued behind
// the queue's work, as a queued delivery would be. The posting thread never
// waits for the queue (work on the queue may be waiting for that thread).

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"

#include "WexBase/Cancellable.hpp"

#include <memory>
#include <string>
#include <utility>

namespace WexNowPlaying {

// `handle` is called as handle(notification) on `queue`.
template <class Handle>
void handleOnQueue(const platform::dispatch::DispatchQueue& queue, const platform::dispatch::Notification& notification,
                   Handle handle) {
    if (queue.runHereIfIdle([&] { handle(notification); })) return;
    queue.async([notification, handle = std::move(handle)] { handle(notification); });
}

// Observes `name` on `center`: each notification is handled as above, as
// handle(owner, notification) while the owner lives. An owner that ends
// checks in `handle` that it has not, since a notification may have been on
// its way when the observation ended.
template <class Owner, class Handle>
WexBase::Cancellable observeOnQueue(platform::dispatch::NotificationCenter& center, std::string name,
                                    platform::dispatch::DispatchQueue queue, std::weak_ptr<Owner> owner, Handle handle) {
    return center.addObserver(std::move(name), nullptr, std::nullopt,
                              [queue, owner, handle](const platform::dispatch::Notification& notification) {
                                  const auto self = owner.lock();
                                  if (!self) return;
                                  handleOnQueue(queue, notification,
                                                [self, handle](const platform::dispatch::Notification& posted) {
                                                    handle(*self, posted);
                                                });
                              });
}

} // namespace WexNowPlaying
