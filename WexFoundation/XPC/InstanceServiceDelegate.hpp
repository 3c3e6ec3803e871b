#pragma once

// The delegate of a service that serves one client per process
// (XPCServiceInstances): it accepts the connection and ends the process when
// it goes. Each connection is logged ("Got connection") and gets the
// product's code requirement with nothing further accepted (the layer's peer
// check then refuses anyone else; an instance's server refuses every peer
// but its spawning client before that). When the server stops serving (the
// client left, or the bus was lost) it logs "Client disconnected,
// terminating service" and calls exit(0).
//
//   auto delegate = std::make_shared<InstanceServiceDelegate>(log.prefixed("ServiceDelegate"), exit);
//   server.setInvalidationHandler([delegate] { delegate->serverInvalidated(); });

#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/xpc/XPCConnectionAuthenticator.hpp"

#include <functional>

namespace WexFoundation {

class InstanceServiceDelegate : public platform::xpc::XPCConnectionAuthenticator {
public:
    InstanceServiceDelegate(DiskLog logger, std::function<void(int)> exit);

    platform::xpc::XPCConnectionAuthorization authorize(platform::xpc::XPCConnection& connection,
                                                        const platform::xpc::BusServiceAddress& service) override;
    // The server's invalidation handler.
    void serverInvalidated();

private:
    const DiskLog logger_;
    const std::function<void(int)> exit_;
};

} // namespace WexFoundation
