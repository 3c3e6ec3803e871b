#pragma once

// The face of an AsyncBroadcaster that components publish through: it owns
// the broadcaster and a default buffering policy for new subscribers. An
// unbounded request stands for that default; any other request is used as
// given. Releasing the last copy ends every subscriber's stream.
//
//   WexFoundation::AsyncBroadcastSubject<DeviceEvent> events(BufferingPolicy::bufferingNewest(1));
//   auto stream = events.subscribe();          // keeps the newest value only
//   events.send(event);

#include "WexFoundation/Concurrency/AsyncBroadcaster.hpp"

namespace WexFoundation {

template <class T>
class AsyncBroadcastSubject {
public:
    explicit AsyncBroadcastSubject(BufferingPolicy defaultBufferingPolicy = BufferingPolicy::unbounded())
        : defaultBufferingPolicy_(defaultBufferingPolicy) {}

    // The stream is the subscription: it ends when the stream goes.
    [[nodiscard]] AsyncStream<T> subscribe(BufferingPolicy policy = BufferingPolicy::unbounded()) const {
        return broadcaster_.subscribe(policy == BufferingPolicy::unbounded() ? defaultBufferingPolicy_ : policy);
    }
    void send(const T& value) const { broadcaster_.yield(value); }
    void finish() const { broadcaster_.finish(); }

    const AsyncBroadcaster<T>& broadcaster() const { return broadcaster_; }
    BufferingPolicy defaultBufferingPolicy() const { return defaultBufferingPolicy_; }

private:
    AsyncBroadcaster<T> broadcaster_;
    BufferingPolicy defaultBufferingPolicy_;
};

} // namespace WexFoundation
