#include "WexFoundation/XPC/InstanceServiceDelegate.hpp"

#include "WexFoundation/XPC/WexloCodeSigningRequirement.hpp"

namespace WexFoundation {

InstanceServiceDelegate::InstanceServiceDelegate(DiskLog logger, std::function<void(int)> exit)
    : logger_(std::move(logger)), exit_(std::move(exit)) {}

platform::xpc::XPCConnectionAuthorization InstanceServiceDelegate::authorize(platform::xpc::XPCConnection& connection,
                                                                             const platform::xpc::BusServiceAddress&) {
    logger_.log("Got connection");
    setWexloCodeSigningRequirement(connection, {});
    return platform::xpc::XPCConnectionAuthorization::accept;
}

void InstanceServiceDelegate::serverInvalidated() {
    logger_.log("Client disconnected, terminating service");
    if (exit_) exit_(0);
}

} // namespace WexFoundation
