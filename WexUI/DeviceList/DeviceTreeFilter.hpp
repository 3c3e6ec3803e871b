#pragma once

// Which devices a device list shows: by the feed they come from. A list
// with several filters shows the devices any of them admits (union) or only
// those all admit (intersection; feeds are disjoint, so two feed filters
// admit nothing together).

#include "WexCore/Feeds/DeviceFeedEvent.hpp"

#include <set>

namespace WexUI {

enum class DeviceTreeFilter { headsets, mobileDevices, accessories };
enum class DeviceTreeFilterGroupBehavior { union_, intersection };

bool admits(DeviceTreeFilter filter, WexCore::DeviceFeedKind feed);
bool admits(const std::set<DeviceTreeFilter>& filters, DeviceTreeFilterGroupBehavior behavior, WexCore::DeviceFeedKind feed);

// The feeds the Batteries widget lists (a union): headsets and mobile devices.
const std::set<DeviceTreeFilter>& batteriesWidgetFilters();

} // namespace WexUI
