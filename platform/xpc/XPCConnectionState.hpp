#pragma once

// The state of a client's connection to its service.

#include <cstdint>
#include <optional>

namespace platform::xpc {

enum class XPCConnectionState : std::int64_t {
    // The service answered the connection request; calls reach it.
    connected = 0,
    // No connection was made yet.
    notConnected = 1,
    // The connection was lost (the service ended) or invalidated.
    disconnected = 2,
    // The service could not be reached or refused the connection.
    failed = 3,
};

constexpr std::int64_t rawValue(XPCConnectionState state) { return static_cast<std::int64_t>(state); }

constexpr std::optional<XPCConnectionState> xpcConnectionStateFromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<XPCConnectionState>(raw);
}

const char* description(XPCConnectionState state);

} // namespace platform::xpc
