#pragma once

// Whether a remembered device has gone unseen long enough to count as stale:
// DeviceDescription::stalenessThresholdInDays (14) whole calendar days or
// more since its last-seen date, counted in the user's current time zone.
// This computer's own description is never stale, and neither is one
// without a recorded date.
//
//   isStale(description, hostState.currentHostDevice().id, lastSeenDate);

#include "WexBase/Date.hpp"

#include <functional>
#include <optional>
#include <string>

namespace WexFoundation {
struct DeviceDescription;
}

namespace WexCore {

// The last-seen date the device affinity holds for a description (the
// synced preferences' last-seen map in a program).
using DeviceLastSeenDate = std::function<std::optional<WexBase::Date>(const WexFoundation::DeviceDescription&)>;

// `hostDeviceID` names this computer's own device record (the host device
// state provider's current host device in a program); `now` defaults to
// Date::now().
bool isStale(const WexFoundation::DeviceDescription& description, const std::string& hostDeviceID,
             const DeviceLastSeenDate& lastSeenDate, std::optional<WexBase::Date> now = std::nullopt);

} // namespace WexCore
