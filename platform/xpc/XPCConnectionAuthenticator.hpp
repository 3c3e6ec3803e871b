#pragma once

// Decides, for each new connection to a server, whether to go on with it.
// It may set the connection's code requirement; the layer then checks the
// peer against it. Runs on the server's transport thread: it must not block.

#include "platform/xpc/XPCConnection.hpp"
#include "platform/xpc/BusServiceAddress.hpp"

namespace platform::xpc {

enum class XPCConnectionAuthorization {
    // Go on: the layer checks the peer and accepts it when the check passes.
    accept,
    // Refuse the connection.
    reject,
};

class XPCConnectionAuthenticator {
public:
    virtual ~XPCConnectionAuthenticator() = default;
    virtual XPCConnectionAuthorization authorize(XPCConnection& connection, const BusServiceAddress& service) = 0;
};

} // namespace platform::xpc
