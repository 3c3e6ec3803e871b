#include "WexCore/BatteryAlerts/BatteryAlertTargetMatching.hpp"

#include <algorithm>

namespace WexCore {

using WexFoundation::WCBluetoothAddress;

bool matches(const WexFoundation::ModernBatteryAlertConfiguration::Target& stored,
             const WexFoundation::ModernBatteryAlertConfiguration::Target& other) {
    const auto& invalid = WCBluetoothAddress::invalid();
    if (stored.address() != invalid && other.address() != invalid && stored.address() == other.address()) return true;
    const auto& left = stored.identifiers();
    const auto& right = other.identifiers();
    // Both sets are sorted: one merge-like walk.
    auto l = left.begin();
    auto r = right.begin();
    while (l != left.end() && r != right.end()) {
        if (*l == *r) return true;
        if (*l < *r) {
            ++l;
        } else {
            ++r;
        }
    }
    return false;
}

MatchingTargets::MatchingTargets(const std::vector<WexFoundation::ModernBatteryAlertConfiguration>& stored) {
    for (const auto& configuration : stored) {
        const auto& target = configuration.target();
        if (target.address() != WCBluetoothAddress::invalid()) addresses_.insert(target.address());
        identifiers_.insert(target.identifiers().begin(), target.identifiers().end());
    }
}

bool MatchingTargets::matchesAny(const WexFoundation::ModernBatteryAlertConfiguration::Target& other) const {
    if (other.address() != WCBluetoothAddress::invalid() && addresses_.contains(other.address())) return true;
    return std::any_of(other.identifiers().begin(), other.identifiers().end(),
                       [&](const std::string& identifier) { return identifiers_.contains(identifier); });
}

} // namespace WexCore
