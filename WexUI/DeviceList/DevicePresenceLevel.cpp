/*
 * Rates a device live on any one of three signs, so a distance alone, even zero, suffices.
 */
#include "WexUI/DeviceList/DevicePresenceLevel.hpp"

namespace WexUI {

DevicePresenceLevel presenceLevel(const WexFoundation::Device& device) {
    const bool heard = !device.batteries.empty() || device.isConnectedToHost || device.distance.has_value();
    return heard ? DevicePresenceLevel::live : DevicePresenceLevel::remembered;
}

} // namespace WexUI
