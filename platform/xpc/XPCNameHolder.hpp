#pragma once

// Who holds a bus name: for a service that finds its name taken and says by
// whom before it gives way.
//
// GUARANTEES
// - Blocks the caller up to `timeout` (twice: the owner, then its peer
//   facts); never starts the name's service.
// - nullopt when nobody owns the name, the bus cannot be reached or the
//   owner cannot be inspected in time.

#include "platform/xpc/XPCPeer.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace platform::xpc {

std::optional<XPCPeer> busNameHolder(const std::string& name, std::chrono::milliseconds timeout);

} // namespace platform::xpc
