/*
 * Takes a device's record before and after its event to report a difference.
 */
#include "WexUI/Coordinator/LiveDeviceChange.hpp"

namespace WexUI {

void applyReportingChange(WexDeviceFeed& feed, const WexCore::DeviceFeedEvent& event, const LiveDeviceChange& changed) {
    // Without devices there is no id to look up.
    if (event.devices.empty()) return feed.apply(event);
    const auto& id = event.device().id;
    const auto previous = feed.device(id);
    feed.apply(event);
    const auto current = feed.device(id);
    if (previous != current) changed(previous, current);
}

} // namespace WexUI
