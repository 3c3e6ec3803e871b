/*
 * Turns a bus signal into a callback that gets just the sender's bus name, and separately builds a
 * predicate telling whether such a sender is the helper. subscribe() does not apply the predicate,
 * so a receiver has to combine the two.
 */
#include "Wexlo/Onboarding/BusDashboardMenuExtraSignal.hpp"

#include "Wexlo/Install/HelperProcessLocator.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include "platform/xpc/BusServiceAddress.hpp"
#include "platform/xpc/Transport.hpp"

#include "WexBase/Error.hpp"

namespace Wexlo {

BusDashboardMenuExtraSignal::BusDashboardMenuExtraSignal(std::shared_ptr<platform::xpc::Transport> transport)
    : transport_(std::move(transport)) {
    if (!transport_) throw WexBase::Error("BusDashboardMenuExtraSignal needs a transport");
}

WexBase::Cancellable BusDashboardMenuExtraSignal::subscribe(std::function<void(const std::string& sender)> handler) {
    return transport_->subscribeSignal(platform::xpc::kServiceObjectPath, name(),
                                       [handler = std::move(handler)](platform::xpc::IncomingMessage message) {
                                           handler(message.sender);
                                       });
}

std::function<bool(const std::string& sender)> BusDashboardMenuExtraSignal::senderCheck(
    std::shared_ptr<const HelperProcessLocator> locator) {
    if (!locator) throw WexBase::Error("BusDashboardMenuExtraSignal::senderCheck needs a locator");
    return [locator = std::move(locator)](const std::string& sender) {
        // Looked up on each call and not remembered, so a helper restarted under another bus name
        // is matched by its current one. No checked owner gives false.
        const auto helper = locator->checkedOwner(WexFoundation::kHelperAppBundleID());
        return helper && helper->busName == sender;
    };
}

} // namespace Wexlo
