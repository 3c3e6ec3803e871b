/*
 * Picks a headset to show from stored records and, separately, strips a device of its live state.
 * The choice runs through three steps, and the first that yields a headset ends it, so the sample
 * appears only when no headset record is stored.
 */
#include "WexUI/Widgets/ZorPodsWidgetFallbackDeviceResolver.hpp"

#include "WexCore/Previews/PreviewDevices.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include <algorithm>

namespace WexUI {

using WexFoundation::DeviceDescription;
using WexFoundation::DeviceKind;

WexFoundation::Device ZorPodsWidgetFallbackDeviceResolver::device(const WexFoundation::DeviceDescriptionsStorageManager& registry,
                                                                  WexFoundation::DeviceKnowledgeManager& knowledge) {
    // A favourite of another kind does not end the search; the stored headsets are then compared
    // by date.
    if (auto favorite = registry.favoriteDevice(); favorite && favorite->kind == DeviceKind::headset) {
        return WexFoundation::deviceFromDescription(std::move(*favorite), knowledge);
    }
    std::optional<DeviceDescription> newest;
    for (auto& description : registry.devices()) {
        if (description.kind != DeviceKind::headset) continue;
        // On equal dates the earlier stored record stays.
        if (!newest || description.createdAt > newest->createdAt) newest = std::move(description);
    }
    if (newest) return WexFoundation::deviceFromDescription(std::move(*newest), knowledge);
    return WexCore::fakeZorPodsPro(knowledge);
}

// Takes the device by value and returns the changed one, so a caller that passes an lvalue keeps
// its own device unchanged.
WexFoundation::Device ZorPodsWidgetFallbackDeviceResolver::redactedStateDevice(WexFoundation::Device device) {
    device.batteries.clear();
    device.isConnectedToHost = false;
    device.setInEarState({});
    device.audioState.reset();
    device.isInputAudioRoute.reset();
    return device;
}

} // namespace WexUI
