/*
 * Keeps one reconnecting XPC client for the helper and reads the helper's presence from that
 * client's state. activate() starts the connection, isConnected() looks at the state without
 * waiting, and the destructor invalidates the client.
 */
#include "WexUI/Shell/WexloHelperServiceClient.hpp"

#include "WexUI/WexUILog.hpp"

#include "WexFoundation/XPC/XPCServiceID.hpp"

#include "platform/xpc/XPCClient.hpp"

namespace WexUI {

WexloHelperServiceClient::WexloHelperServiceClient(Options options)
    : client_(std::make_unique<platform::xpc::XPCClient>(
          options.service.value_or(WexFoundation::XPCServiceID::WexloHelper()),
          platform::xpc::XPCClient::Options{.reconnectAutomatically = true,
                                            .transport = std::move(options.transport),
                                            .peerPolicy = std::move(options.peerPolicy)})) {}

// Defined here because the header only forward-declares XPCClient, and unique_ptr needs the
// complete type to delete it.
WexloHelperServiceClient::~WexloHelperServiceClient() { client_->invalidate(); }

void WexloHelperServiceClient::activate() {
    // The fetch is made for the connection it brings about, so its result is ignored, and callers
    // learn the outcome from isConnected().
    client_->fetchServiceObject(platform::xpc::XPCServiceObjectSynchronicity::asynchronous, [](const auto&) {});
}

bool WexloHelperServiceClient::isConnected() const {
    return client_->state() == platform::xpc::XPCConnectionState::connected;
}

void WexloHelperServiceClient::shellAppActivateRequestingHelperYield() {
    WexUILog::deviceActions().log("Activating the settings application: its window raises itself, the helper is asked nothing");
}

} // namespace WexUI
