#pragma once
// What clients of the router's routes and events depend on.
#include "audio/Router/AudioRouterEvent.hpp"
#include "WexFoundation/Concurrency/AsyncStream.hpp"
#include <optional>

namespace WexAudio {

class AudioEventsProvider {
public:
    virtual ~AudioEventsProvider() = default;
    // Blocks; the route of the headset in that direction, or none. Not on the main queue.
    virtual std::optional<AudioRoute> route(const WexFoundation::WCBluetoothAddress& address, AudioRoute::Scope scope) = 0;
    // A new subscription: every event sent after this call, in order.
    virtual WexFoundation::AsyncStream<AudioRouterEvent> events() = 0;
};

} // namespace WexAudio
