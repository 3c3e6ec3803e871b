#include "services/screen-preview/ScreenPreviewAgentServiceDelegate.hpp"

#include "WexUI/WexUILog.hpp"

#include "WexFoundation/XPC/WexloCodeSigningRequirement.hpp"

namespace ScreenPreview {

ScreenPreviewAgentServiceDelegate::ScreenPreviewAgentServiceDelegate(std::function<void(int)> exit)
    : logger_(WexUI::WexUILog::screenPreviewAgent().prefixed("ServiceDelegate")), exit_(std::move(exit)) {}

platform::xpc::XPCConnectionAuthorization ScreenPreviewAgentServiceDelegate::authorize(
    platform::xpc::XPCConnection& connection, const platform::xpc::BusServiceAddress&) {
    logger_.log("Got connection");
    WexFoundation::setWexloCodeSigningRequirement(connection, {});
    return platform::xpc::XPCConnectionAuthorization::accept;
}

void ScreenPreviewAgentServiceDelegate::serverInvalidated() {
    logger_.log("Client disconnected, terminating service");
    if (exit_) exit_(0);
}

} // namespace ScreenPreview
