#include "WexFoundation/Registry/DeviceDescriptionsIndex.hpp"

#include "WexFoundation/Registry/RegistryLookupRules.hpp"

namespace WexFoundation {

DeviceDescriptionsIndex::DeviceDescriptionsIndex(std::shared_ptr<const std::vector<DeviceDescription>> records,
                                                 const IdentifiersForAddress& identifiersForAddress,
                                                 std::shared_ptr<const NameMap> customNames)
    : records_(std::move(records)), customNames_(std::move(customNames)) {
    const auto& list = *records_;
    byIdentifier_.reserve(list.size() * 2);
    // emplace keeps the first position: the first record in stored order
    // wins, as in the registry's scans.
    for (std::size_t position = 0; position < list.size(); ++position) {
        const auto& record = list[position];
        byIdentifier_.emplace(record.id, position);
        if (record.address) {
            byAddress_.emplace(*record.address, position);
            auto [recorded, added] = recordedIdentifiers_.try_emplace(*record.address);
            if (added) recorded->second = identifiersForAddress(*record.address);
            for (const auto& identifier : recorded->second) byIdentifier_.emplace(identifier, position);
        }
        if (record.cloudHostDeviceID) byIdentifier_.emplace(*record.cloudHostDeviceID, position);
    }
}

std::optional<std::size_t> DeviceDescriptionsIndex::positionOf(const std::string& id) const {
    // An empty identifier names no device.
    if (id.empty()) return std::nullopt;
    const auto found = byIdentifier_.find(id);
    if (found == byIdentifier_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::size_t> DeviceDescriptionsIndex::positionOf(const Data& address) const {
    const auto found = byAddress_.find(address);
    if (found == byAddress_.end()) return std::nullopt;
    return found->second;
}

std::optional<DeviceDescription> DeviceDescriptionsIndex::fetch(const std::string& id,
                                                                const std::optional<Data>& address) const {
    if (const auto position = positionOf(id)) return (*records_)[*position];
    if (address) return fetch(*address);
    return std::nullopt;
}

std::optional<DeviceDescription> DeviceDescriptionsIndex::fetch(const Data& address) const {
    if (const auto position = positionOf(address)) return (*records_)[*position];
    return std::nullopt;
}

std::set<std::string> DeviceDescriptionsIndex::alternateIDs(const DeviceDescription& description) const {
    std::set<std::string> identifiers;
    if (description.cloudHostDeviceID) identifiers.insert(*description.cloudHostDeviceID);
    if (description.address) {
        if (const auto found = recordedIdentifiers_.find(*description.address); found != recordedIdentifiers_.end()) {
            identifiers.insert(found->second.begin(), found->second.end());
        }
    }
    return identifiers;
}

std::set<std::string> DeviceDescriptionsIndex::allIdentifiers(const DeviceDescription& description) const {
    auto identifiers = description.identifiers();
    identifiers.merge(alternateIDs(description));
    return identifiers;
}

std::optional<std::string> DeviceDescriptionsIndex::customName(const std::string& id,
                                                                const std::optional<Data>& address) const {
    return RegistryLookupRules::customName(*this, *customNames_, id, address);
}

std::string DeviceDescriptionsIndex::displayName(const DeviceDescription& description) const {
    if (auto custom = customName(description.id, description.address)) return std::move(*custom);
    return description.name;
}

std::optional<ModernBatteryAlertConfiguration::Target> DeviceDescriptionsIndex::target(const std::string& id) const {
    return RegistryLookupRules::target(*this, id);
}

std::optional<DeviceDescription> DeviceDescriptionsIndex::deviceDescription(
    const ModernBatteryAlertConfiguration::Target& target) const {
    return RegistryLookupRules::deviceDescription(*this, target);
}

} // namespace WexFoundation
