#pragma once

// The rule that decides which stored battery-alert configuration belongs to
// a device, and the target's own conformance to
// BatteryAlertTargetRepresentable (its target is itself).
//
// A stored target S and a target T match when both addresses are valid
// (not WCBluetoothAddress::invalid()) and equal, or else when they share at
// least one identifier; two valid but different addresses do not prevent a
// match through a shared identifier.

#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"

namespace WexFoundation {

// An unchanged copy of the target.
inline ModernBatteryAlertConfiguration::Target batteryAlertTarget(const ModernBatteryAlertConfiguration::Target& target) {
    return target;
}

} // namespace WexFoundation

namespace WexCore {

// Whether the stored target matches the other target (rule above).
bool matches(const WexFoundation::ModernBatteryAlertConfiguration::Target& stored,
             const WexFoundation::ModernBatteryAlertConfiguration::Target& other);

static_assert(WexFoundation::BatteryAlertTargetRepresentable<WexFoundation::ModernBatteryAlertConfiguration::Target>);

} // namespace WexCore
