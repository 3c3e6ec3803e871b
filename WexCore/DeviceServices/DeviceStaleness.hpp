#pragma once

// Whether a remembered device has gone unseen long enough to count as stale:
// DeviceDescription::stalenessThresholdInDays (14) whole calendar days or
// more since its last-seen date, counted in the user's current time zone.
// This computer's own description is never stale, and neither is one
// without a recorded date.
//
//   if (isStale(description)) ...                       // the process's sources
//   isStale(description, {.lastSeenDate = ..., .now = ...});

#include "WexBase/Date.hpp"

#include <functional>
#include <optional>
#include <string>

namespace WexFoundation {
struct DeviceDescription;
}

namespace WexCore {

struct DeviceStalenessSources {
    // The id of this computer's own device record. Default: the host device
    // state provider's current host device.
    std::function<std::string()> hostDeviceID{};
    // The last-seen date the device affinity holds for a description.
    // Default: the synced preferences' last-seen map under the description's
    // id (the affinity manager also tries the registry's other identifiers).
    std::function<std::optional<WexBase::Date>(const WexFoundation::DeviceDescription&)> lastSeenDate{};
    // Default: Date::now().
    std::function<WexBase::Date()> now{};
};

bool isStale(const WexFoundation::DeviceDescription& description, const DeviceStalenessSources& sources = {});

} // namespace WexCore
