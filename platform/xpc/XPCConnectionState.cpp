#include "platform/xpc/XPCConnectionState.hpp"

namespace platform::xpc {

const char* description(XPCConnectionState state) {
    switch (state) {
    case XPCConnectionState::connected: return "connected";
    case XPCConnectionState::notConnected: return "not connected";
    case XPCConnectionState::disconnected: return "disconnected";
    case XPCConnectionState::failed: return "failed";
    }
    return "unknown";
}

} // namespace platform::xpc
