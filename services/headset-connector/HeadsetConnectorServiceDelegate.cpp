#include "services/headset-connector/HeadsetConnectorServiceDelegate.hpp"

#include "audio/DiskLogAudio.hpp"

#include "WexFoundation/XPC/WexloCodeSigningRequirement.hpp"

namespace HeadsetConnector {

HeadsetConnectorServiceDelegate::HeadsetConnectorServiceDelegate(std::function<void(int)> exit)
    : logger_(WexAudio::DiskLog::audio().prefixed("ServiceDelegate")), exit_(std::move(exit)) {}

platform::xpc::XPCConnectionAuthorization HeadsetConnectorServiceDelegate::authorize(
    platform::xpc::XPCConnection& connection, const platform::xpc::BusServiceAddress&) {
    WexFoundation::setWexloCodeSigningRequirement(connection, {});
    logger_.log("Got connection");
    return platform::xpc::XPCConnectionAuthorization::accept;
}

void HeadsetConnectorServiceDelegate::serverInvalidated() {
    logger_.log("Client disconnected, terminating service");
    if (exit_) exit_(0);
}

} // namespace HeadsetConnector
