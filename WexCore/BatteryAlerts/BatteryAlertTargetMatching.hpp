#pragma once

// The rule that decides which stored battery-alert configuration belongs to
// a device.
//
// A stored target S and a target T match when both addresses are valid
// (not WCBluetoothAddress::invalid()) and equal, or else when they share at
// least one identifier; two valid but different addresses do not prevent a
// match through a shared identifier.

#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace WexCore {

// Whether the stored target matches the other target (rule above).
bool matches(const WexFoundation::ModernBatteryAlertConfiguration::Target& stored,
             const WexFoundation::ModernBatteryAlertConfiguration::Target& other);

// The same rule against many stored targets at once: their valid addresses
// and identifiers are indexed by position, so that a question costs a few
// lookups instead of a comparison with every stored target.
class MatchingTargets {
public:
    using Configurations = std::vector<WexFoundation::ModernBatteryAlertConfiguration>;

    explicit MatchingTargets(const Configurations& stored);
    // Whether any stored target matches the other target.
    bool matchesAny(const WexFoundation::ModernBatteryAlertConfiguration::Target& other) const;
    // ModernBatteryAlertsStorage::indexOfMatch() over the list the index
    // was made from and kept up to date with (add()).
    std::optional<std::size_t> indexOfMatch(const Configurations& stored,
                                            const WexFoundation::ModernBatteryAlertConfiguration::Target& other) const;
    // The target now stored at the position (appended, or replacing one
    // whose identifiers and address it keeps).
    void add(std::size_t position, const WexFoundation::ModernBatteryAlertConfiguration::Target& target);

private:
    std::unordered_map<WexFoundation::WCBluetoothAddress, std::vector<std::size_t>> addresses_;
    std::unordered_map<std::string, std::vector<std::size_t>> identifiers_;
};

} // namespace WexCore
