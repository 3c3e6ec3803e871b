#pragma once

// One live device's change as the coordinator's consumers take it (the
// proximity card): its record before and after an event of the feeds, none
// before it was found or after it went.
//
// - applyReportingChange() applies the event to the live device set and
//   hands `changed` the set's record of the event's device before and after,
//   only when they differ (a repeated record reports nothing; a device that
//   one feed lost and another still reports changes to that feed's record).
// - `changed` runs on the caller's thread, after the set holds the change.
//
//   applyReportingChange(feed, event, [card](const auto& previous, const auto& current) {
//       card->deviceChanged(previous, current);
//   });

#include "WexUI/Coordinator/WexDeviceFeed.hpp"

#include <functional>
#include <optional>

namespace WexUI {

using LiveDeviceChange = std::function<void(const std::optional<WexFoundation::Device>& previous,
                                            const std::optional<WexFoundation::Device>& current)>;

void applyReportingChange(WexDeviceFeed& feed, const WexCore::DeviceFeedEvent& event, const LiveDeviceChange& changed);

} // namespace WexUI
