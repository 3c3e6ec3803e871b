// MobileDevice::enableWirelessConnectionReason: whether a device needs Wi-Fi
// connections enabled for this computer, and why.

#include "mobile-device-client/Device/MobileDevice.hpp"

namespace WexIMDClient {

std::optional<MobileDevice::EnableWirelessConnectionReason> MobileDevice::enableWirelessConnectionReason(
    const std::string& localBuddyID) const {
    // Network, companion and LE connections are never asked.
    if (connectionType != ConnectionType::USB) return std::nullopt;
    if (!wirelessConnectionEnabled) return EnableWirelessConnectionReason::notEnabled;
    if (!wirelessBuddyID) return EnableWirelessConnectionReason::buddyNotSet;
    if (*wirelessBuddyID == localBuddyID) return std::nullopt;
    return EnableWirelessConnectionReason::buddyMismatch;
}

} // namespace WexIMDClient
