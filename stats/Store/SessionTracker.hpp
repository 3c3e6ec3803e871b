#pragma once

// The session tracker's configuration and per-device states as the store
// holds them; the tracking itself builds on these.

#include <cstdint>
#include <map>
#include <optional>

namespace WexStats {

struct SessionTracker {
    struct Configuration {
        // A device that reconnects within this many seconds stays in its session.
        std::int64_t reconnectGrace = 60;
        // An open session without activity for longer than this many seconds ends.
        std::int64_t idleTimeout = 900;
    };

    struct DeviceState {
        bool sessionOpen = false;
        // The latest activity time seen; never moves backwards.
        std::int64_t lastActivity = 0;
        // Set while an open session's device is disconnected within the grace.
        std::optional<std::int64_t> pendingDisconnectAt{};
        std::int64_t disconnects = 0;
    };

    Configuration configuration{};
    std::map<std::int64_t, DeviceState> states{};
};

} // namespace WexStats
