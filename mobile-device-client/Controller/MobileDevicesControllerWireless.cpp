// Turning on the Wi-Fi connections of the devices a pass has just read over
// USB, so that they can be reached without the cable later.

#include "mobile-device-client/Controller/MobileDevicesController.hpp"

#include "mobile-device-client/Refresh/BoundedForEach.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "platform/dispatch/MainQueue.hpp"

namespace WexIMDClient {

using platform::dispatch::waitOnMain;

void MobileDevicesController::enableWirelessConnections(const std::set<std::string>& udids, std::stop_token stop) {
    const auto& wireless = options_.wirelessConnection;
    const auto host = wireless->localWirelessBuddyID();
    const auto known = waitOnMain(mainQueue_, [this] { return devices_.get(); });
    std::vector<Target> targets;
    for (const auto& [udid, device] : known) {
        if (!udids.contains(udid)) continue;
        // Only USB devices are asked (the reason says none otherwise).
        if (const auto reason = device.enableWirelessConnectionReason(host)) targets.push_back({udid, *reason});
    }
    boundedForEach(targets, kMaximumConcurrentWirelessTargets,
                   [&](const Target& target) { enableWirelessConnection(target, stop); });
}

void MobileDevicesController::enableWirelessConnection(const Target& target, std::stop_token stop) {
    try {
        // Logs START and END, and each attempt of its two retried steps.
        options_.wirelessConnection->enableWirelessConnection(target.udid, target.reason, client_.value(), stop);
    } catch (const std::exception&) {
        // Logged by the steps; the next pass that reads the device over USB
        // builds its target again.
    }
}

} // namespace WexIMDClient
