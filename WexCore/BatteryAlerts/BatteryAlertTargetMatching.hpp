#pragma once

// The rule that decides which stored battery-alert configuration belongs to
// a device.
//
// A stored target S and a target T match when both addresses are valid
// (not WCBluetoothAddress::invalid()) and equal, or else when they share at
// least one identifier; two valid but different addresses do not prevent a
// match through a shared identifier.

#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"

#include <string>
#include <unordered_set>
#include <vector>

namespace WexCore {

// Whether the stored target matches the other target (rule above).
bool matches(const WexFoundation::ModernBatteryAlertConfiguration::Target& stored,
             const WexFoundation::ModernBatteryAlertConfiguration::Target& other);

// The same rule against many stored targets at once: their valid addresses
// and identifiers are indexed, so that a question costs a few lookups
// instead of a comparison with every stored target.
class MatchingTargets {
public:
    explicit MatchingTargets(const std::vector<WexFoundation::ModernBatteryAlertConfiguration>& stored);
    // Whether any stored target matches the other target.
    bool matchesAny(const WexFoundation::ModernBatteryAlertConfiguration::Target& other) const;

private:
    std::unordered_set<WexFoundation::WCBluetoothAddress> addresses_;
    std::unordered_set<std::string> identifiers_;
};

} // namespace WexCore
