#pragma once

// The helper's DashboardMenuExtraInstalled as a bus signal of its service
// object, heard from any connection on the transport; and the check that
// the sender is the helper: the checked owner of the helper's name.
//
//   BusDashboardMenuExtraSignal signal(transport);
//   auto isHelper = BusDashboardMenuExtraSignal::senderCheck(locator);

#include "Wexlo/Onboarding/DashboardMenuExtraSignal.hpp"

#include <memory>

namespace platform::xpc {
class Transport;
}

namespace Wexlo {

class HelperProcessLocator;

class BusDashboardMenuExtraSignal : public DashboardMenuExtraSignal {
public:
    explicit BusDashboardMenuExtraSignal(std::shared_ptr<platform::xpc::Transport> transport);

    WexBase::Cancellable subscribe(std::function<void(const std::string& sender)> handler) override;

    // Whether a sender is the checked owner of the helper's bus name at the
    // time of asking. Blocks on the bus: never call it on the bus's thread.
    static std::function<bool(const std::string& sender)> senderCheck(std::shared_ptr<const HelperProcessLocator> locator);

private:
    std::shared_ptr<platform::xpc::Transport> transport_;
};

} // namespace Wexlo
