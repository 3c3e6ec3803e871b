#pragma once

// Rules of the registry's lookups written once over anything with the
// registry's fetch(), alternateIDs() and allIdentifiers(): the registry
// itself and its DeviceDescriptionsIndex answer by the same rules.

#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <map>
#include <optional>
#include <string>

namespace WexFoundation::RegistryLookupRules {

using NameMap = std::map<std::string, std::string>;

// The target of fetch(id, none), with every identifier the lookups know it by.
template <class Lookups>
std::optional<ModernBatteryAlertConfiguration::Target> target(const Lookups& lookups, const std::string& id) {
    if (const auto record = lookups.fetch(id, std::nullopt)) {
        return batteryAlertTarget(*record, lookups.allIdentifiers(*record));
    }
    return std::nullopt;
}

// fetch(address) with the target's address, else fetch(id, none) with its
// smallest identifier (a set's first element, so the same one every time).
template <class Lookups>
std::optional<DeviceDescription> deviceDescription(const Lookups& lookups,
                                                   const ModernBatteryAlertConfiguration::Target& target) {
    if (auto record = lookups.fetch(target.address().dataRepresentation())) return record;
    if (!target.identifiers().empty()) return lookups.fetch(*target.identifiers().begin(), std::nullopt);
    return std::nullopt;
}

// The name stored for the id or, when the record is found by id or address,
// for one of its alternate ids. An empty id is no identifier: the address
// alone finds the record.
template <class Lookups>
std::optional<std::string> customName(const Lookups& lookups, const NameMap& names, const std::string& id,
                                      const std::optional<Data>& address) {
    if (names.empty()) return std::nullopt;
    if (const auto found = id.empty() ? names.end() : names.find(id); found != names.end()) return found->second;
    if (const auto record = lookups.fetch(id, address)) {
        for (const auto& alternate : lookups.alternateIDs(*record)) {
            if (const auto found = names.find(alternate); found != names.end()) return found->second;
        }
    }
    return std::nullopt;
}

} // namespace WexFoundation::RegistryLookupRules
