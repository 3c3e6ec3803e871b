/*
 * Calls the host back whenever its client reaches the connected state. A separate bus transport
 * watches for new owners of the helper's name and queues a connect for each.
 */
#include "WexloWidgetKitExtension/Host/HelperReturnWatch.hpp"

namespace WexloWidgetKitExtension {

HelperReturnWatch::HelperReturnWatch(platform::xpc::BusServiceAddress helper, std::function<void()> returned,
                                     platform::xpc::XPCClient::Options options) {
    options.reconnectAutomatically = true;
    client_ = std::make_unique<platform::xpc::XPCClient>(std::move(helper), std::move(options));
    observation_ = client_->observeState([returned = std::move(returned)](platform::xpc::XPCConnectionState state) {
        if (state == platform::xpc::XPCConnectionState::connected) returned();
    });
    ownerWatch_ = platform::xpc::Transport::sessionBus();
    ownerWatch_->setNameOwnerHandler([this, name = client_->service().name()](const std::string& changed, const std::string&,
                                                                              const std::string& owner) {
        // An empty owner means the name was released, which leaves nothing to connect to.
        if (changed != name || owner.empty()) return;
        queue_.async([this] { client_->connect(); });
    });
    queue_.async([this] { client_->connect(); });
}

// The order matters: clearing the handler stops new connects from being queued, the empty sync
// lets queued ones finish, and only then is the client they use invalidated.
HelperReturnWatch::~HelperReturnWatch() {
    ownerWatch_->setNameOwnerHandler(nullptr);
    ownerWatch_->close();
    queue_.sync([] {});
    observation_.cancel();
    client_->invalidate();
}

} // namespace WexloWidgetKitExtension
