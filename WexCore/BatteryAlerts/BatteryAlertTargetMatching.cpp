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

MatchingTargets::MatchingTargets(const Configurations& stored) {
    for (std::size_t position = 0; position < stored.size(); ++position) add(position, stored[position].target());
}

void MatchingTargets::add(std::size_t position, const WexFoundation::ModernBatteryAlertConfiguration::Target& target) {
    if (target.address() != WCBluetoothAddress::invalid()) addresses_[target.address()].push_back(position);
    for (const auto& identifier : target.identifiers()) identifiers_[identifier].push_back(position);
}

bool MatchingTargets::matchesAny(const WexFoundation::ModernBatteryAlertConfiguration::Target& other) const {
    if (other.address() != WCBluetoothAddress::invalid() && addresses_.contains(other.address())) return true;
    return std::any_of(other.identifiers().begin(), other.identifiers().end(),
                       [&](const std::string& identifier) { return identifiers_.contains(identifier); });
}

std::optional<std::size_t> MatchingTargets::indexOfMatch(
    const Configurations& stored, const WexFoundation::ModernBatteryAlertConfiguration::Target& other) const {
    std::optional<std::size_t> best;
    // Every position that may match is listed under the address or an
    // identifier; a replaced target's old entries may linger, so each is
    // checked against what is stored now.
    const auto consider = [&](const std::vector<std::size_t>& positions) {
        for (const auto position : positions) {
            if (!matches(stored[position].target(), other)) continue;
            const auto date = stored[position].updatedAt();
            // Newest first; among equal dates the earlier entry.
            if (!best || stored[*best].updatedAt() < date ||
                (!(date < stored[*best].updatedAt()) && position < *best)) {
                best = position;
            }
        }
    };
    if (other.address() != WCBluetoothAddress::invalid()) {
        if (const auto found = addresses_.find(other.address()); found != addresses_.end()) consider(found->second);
    }
    for (const auto& identifier : other.identifiers()) {
        if (const auto found = identifiers_.find(identifier); found != identifiers_.end()) consider(found->second);
    }
    return best;
}

} // namespace WexCore
