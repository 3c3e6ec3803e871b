/*
 * Supplies the default subscription to every device kind and the checks that match a device or a
 * change against a service's own subscriptions.
 */
#include "WexCore/Preferences/WexService.hpp"

namespace WexCore {

std::set<WexFoundation::DeviceKind> WexService::subscribedToDeviceKinds() const {
    std::set<WexFoundation::DeviceKind> kinds;
    for (const auto kind : WexFoundation::allCases<WexFoundation::DeviceKind>()) kinds.insert(kind);
    return kinds;
}

void WexService::deviceFound(const WexFoundation::Device& device, std::optional<HeadsetScanSource>) {
    deviceFound(device);
}

bool WexService::wantsDevice(const WexFoundation::Device& device) const {
    return subscribedToDeviceKinds().contains(device.kind);
}

bool WexService::wantsDeviceChanged(const DeviceChanges& changes) const {
    // Changes 0b0110 against a subscription of 0b0100 share one bit and pass; an empty mask on
    // either side fails.
    return (changes.rawValue & subscribedToChanges().rawValue) != 0;
}

} // namespace WexCore
