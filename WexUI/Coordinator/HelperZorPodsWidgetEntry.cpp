/*
 * Builds the headset widget's entry from the live devices: it picks one headset, preferring the
 * one sound is routed to, then adds its artwork and whether it can be operated. Without a headset
 * there is no entry.
 */
#include "WexUI/Coordinator/HelperZorPodsWidgetEntry.hpp"

#include "WexUI/Coordinator/HeadsetResolution.hpp"

namespace WexUI {

// An empty route address counts as none, so it cannot match a headset whose own address is empty.
// A route to something other than a live headset falls back to the nearest one.
std::optional<WexFoundation::Device> widgetHeadset(const std::vector<WexFoundation::Device>& live,
                                                   const std::optional<WexBase::Data>& outputRouteAddress) {
    if (outputRouteAddress && !outputRouteAddress->empty()) {
        for (const auto& device : live) {
            if (device.kind == WexFoundation::DeviceKind::headset && device.address == *outputRouteAddress) return device;
        }
    }
    return nearestHeadset(live);
}

std::optional<ZorPodsWidgetEntryV2> helperZorPodsWidgetEntry(const std::vector<WexFoundation::Device>& live,
                                                             const HelperZorPodsWidgetSources& sources,
                                                             const std::function<bool(const WexFoundation::Device&)>& isClassicDevice,
                                                             WexBase::Date now) {
    const auto route = sources.outputRouteAddress ? sources.outputRouteAddress() : std::nullopt;
    auto headset = widgetHeadset(live, route);
    if (!headset) return std::nullopt;
    auto bundle = sources.deviceBundle ? sources.deviceBundle(headset->model, headset->colorCode) : nullptr;
    // Asked before the entry is built, because the headset is moved into it.
    const bool interactive = isClassicDevice(*headset);
    return ZorPodsWidgetEntryV2{now, DeviceViewModel(std::move(*headset)), std::move(bundle), false, interactive};
}

} // namespace WexUI
