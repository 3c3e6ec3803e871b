#pragma once

// Accepts the service's one client connection and ends the process when it
// goes. Each connection gets the product's code requirement with nothing
// further accepted (the layer's peer check then refuses anyone else; an
// instance's server refuses every peer but its spawning client before that).
// When the server stops serving (the client left, or the bus was lost) it
// logs "Client disconnected, terminating service" and calls exit(0).

#include "platform/xpc/XPCConnectionAuthenticator.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include <functional>

namespace ScreenPreview {

class ScreenPreviewAgentServiceDelegate final : public platform::xpc::XPCConnectionAuthenticator {
public:
    explicit ScreenPreviewAgentServiceDelegate(std::function<void(int)> exit);

    platform::xpc::XPCConnectionAuthorization authorize(platform::xpc::XPCConnection& connection,
                                                        const platform::xpc::BusServiceAddress& service) override;
    // The server's invalidation handler.
    void serverInvalidated();

private:
    const WexFoundation::DiskLog logger_;
    const std::function<void(int)> exit_;
};

} // namespace ScreenPreview
