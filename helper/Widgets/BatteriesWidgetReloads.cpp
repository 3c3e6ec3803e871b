/*
 * Turns live device changes into reload requests. The observer puts each change through isShown()
 * and passes those that count to a shared CoalescedWidgetReload, which makes one call of a burst.
 */
#include "helper/Widgets/BatteriesWidgetReloads.hpp"

#include "WexUI/DeviceList/DeviceTreeFilter.hpp"

namespace WexloHelper {

namespace {

// What a Batteries widget's row draws of a device: its name and its batteries.
bool drawnAlike(const WexFoundation::Device& a, const WexFoundation::Device& b) {
    return a.defaultDisplayName() == b.defaultDisplayName() && a.batteries == b.batteries;
}

} // namespace

BatteriesWidgetReloads::BatteriesWidgetReloads(Options options)
    : reload_(std::make_shared<CoalescedWidgetReload>(CoalescedWidgetReload::Options{
          .name = "BatteriesWidgetReloads", .reload = std::move(options.reload), .coalescing = options.coalescing, .clock = options.clock})) {
    observation_ = options.devices->observe([reload = reload_](const WexCore::LiveDeviceChange& change) {
        if (isShown(change)) reload->request();
    });
}

BatteriesWidgetReloads::~BatteriesWidgetReloads() { stop(); }

bool BatteriesWidgetReloads::isShown(const WexCore::LiveDeviceChange& change) {
    if (!WexUI::admits(WexUI::batteriesWidgetFilters(), WexUI::DeviceTreeFilterGroupBehavior::union_, change.feed)) return false;
    // With one side missing the device came or went, which counts whatever it is called. Past this
    // line both sides can be dereferenced.
    if (!change.previous || !change.current) return true;
    return !drawnAlike(*change.previous, *change.current);
}

void BatteriesWidgetReloads::stop() {
    // Cancelled first, so that the source dries up before the reload stops. A delivery still under
    // way then finds the reload stopped, and its request() does nothing.
    observation_.cancel();
    reload_->stop();
}

} // namespace WexloHelper
