/*
 * Picks one headset out of a list of live devices, by signal strength or by the stored favourite,
 * and returns a copy, so the result does not depend on the caller's list.
 */
#include "WexUI/Coordinator/HeadsetResolution.hpp"

#include <algorithm>

namespace WexUI {

using WexFoundation::Device;
using WexFoundation::DeviceKind;

std::optional<Device> nearestHeadset(const std::vector<Device>& live) {
    const Device* nearest = nullptr;
    for (const auto& device : live) {
        if (device.kind != DeviceKind::headset || device.smoothedRSSI == 0) continue;
        // Readings of -60, 0, -45 and -45 give the third device: 0 was skipped above, -45 beats
        // -60, and the strict comparison keeps the first of equals.
        if (!nearest || device.smoothedRSSI > nearest->smoothedRSSI) nearest = &device;
    }
    if (!nearest) return std::nullopt;
    return *nearest;
}

std::optional<Device> favoriteHeadset(const std::vector<Device>& live,
                                      const std::optional<WexFoundation::DeviceDescription>& favorite,
                                      const std::set<std::string>& favoriteIdentifiers) {
    if (!favorite) return std::nullopt;
    const auto isHeadset = [](const Device& device) { return device.kind == DeviceKind::headset; };
    auto found = std::find_if(live.begin(), live.end(), [&](const Device& device) {
        return isHeadset(device) && favoriteIdentifiers.count(device.id);
    });
    // Tried only once no identifier matched in the whole list, so an identifier match at the end
    // beats an address match at the front.
    if (found == live.end() && favorite->address && !favorite->address->empty()) {
        found = std::find_if(live.begin(), live.end(), [&](const Device& device) {
            return isHeadset(device) && device.address == *favorite->address;
        });
    }
    if (found == live.end()) return std::nullopt;
    return *found;
}

} // namespace WexUI
