#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Registry/PersistentDeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Registry/RegistryLookupRules.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <algorithm>
#include <atomic>

namespace WexFoundation {

namespace {

// The registry's own disk log (the persistent registry writes the same one).
const DiskLog& registryLog() {
    static const DiskLog log(WexBase::BuildIdentity::identifier("WexFoundation"), "DeviceDescriptionsStorage");
    return log;
}

} // namespace

void DeviceDescriptionsStorageManager::setDeviceAddedSignal(DeviceAddedSignal signal) {
    WexBase::UnfairLockGuard guard(hooksLock_);
    deviceAdded_ = std::move(signal);
}

void DeviceDescriptionsStorageManager::signalDeviceAdded(const DeviceDescription& description) const {
    DeviceAddedSignal signal;
    {
        WexBase::UnfairLockGuard guard(hooksLock_);
        signal = deviceAdded_;
    }
    if (signal) signal(description);
}

void DeviceDescriptionsStorageManager::setDeviceDataOwner(std::weak_ptr<DeviceDataOwner> owner) {
    WexBase::UnfairLockGuard guard(hooksLock_);
    deviceDataOwner_ = std::move(owner);
}

std::shared_ptr<DeviceDescriptionsStorageManager> DeviceDescriptionsStorageManager::makeProcessRegistry(
    std::shared_ptr<CompositeKeyValueStore> store, std::shared_ptr<DeviceKnowledgeManager> knowledge) {
    return PersistentDeviceDescriptionsStorageManager::make(std::move(store), wexloGroupDefaults(), std::move(knowledge));
}

DeviceDescription DeviceDescriptionsStorageManager::addOrUpdate(const Device& device) {
    return DeviceDescription::fromDevice(device);
}

std::string DeviceDescriptionsStorageManager::displayName(const Device& device) const {
    if (auto custom = customName(device.id, device.address)) return std::move(*custom);
    return device.defaultDisplayName();
}

std::string DeviceDescriptionsStorageManager::displayName(const DeviceDescription& description) const {
    if (auto custom = customName(description.id, description.address)) return std::move(*custom);
    return description.name;
}

bool DeviceDescriptionsStorageManager::isPinnedDevice(const Device& device) const {
    return isPinnedDevice(device.id, device.address);
}

bool DeviceDescriptionsStorageManager::isIgnoredDevice(const Device& device) const {
    return isIgnoredDevice(device.id, device.address);
}

bool DeviceDescriptionsStorageManager::isCustomDeviceNameWithinCharacterLimit(std::string_view name) {
    return LodoFoundation::characterCount(name) <= customDeviceNameCharacterLimit;
}

std::optional<std::size_t> DeviceDescriptionsStorageManager::indexMatching(const std::vector<DeviceDescription>& list,
                                                                          const std::string& id) const {
    return indexMatching(list, id, [this](const Data& address, const std::string& identifier) {
        return deviceIdentifiers(address).contains(identifier);
    });
}

std::optional<std::size_t> DeviceDescriptionsStorageManager::indexWithAddress(const std::vector<DeviceDescription>& list,
                                                                             const Data& address) {
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (list[index].address == address) return index;
    }
    return std::nullopt;
}

std::optional<DeviceDescription> DeviceDescriptionsStorageManager::fetch(const std::string& id,
                                                                        const std::optional<Data>& addressData) const {
    const auto records = recordsForLookup();
    const auto& list = *records;
    if (const auto index = indexMatching(list, id)) return list[*index];
    if (addressData) {
        if (const auto index = indexWithAddress(list, *addressData)) return list[*index];
    }
    return std::nullopt;
}

std::optional<DeviceDescription> DeviceDescriptionsStorageManager::fetch(const Data& address) const {
    const auto records = recordsForLookup();
    const auto& list = *records;
    if (const auto index = indexWithAddress(list, address)) return list[*index];
    return std::nullopt;
}

std::optional<std::size_t> DeviceDescriptionsStorageManager::indexForDeviceDescription(const std::string& id) const {
    return indexMatching(*recordsForLookup(), id);
}

std::optional<DeviceDescription> DeviceDescriptionsStorageManager::fetchWithAddressLSB(const Data& addressLSB) const {
    const auto records = recordsForLookup();
    for (const auto& record : *records) {
        if (record.addressLSB == addressLSB) return record;
    }
    return std::nullopt;
}

std::optional<DeviceDescription> DeviceDescriptionsStorageManager::existingDeviceDescription(const Device& device) const {
    return fetch(device.id, device.address);
}

std::optional<DeviceDescription> DeviceDescriptionsStorageManager::description(const HostDeviceIdentity& identity) const {
    const auto records = recordsForLookup();
    const auto& list = *records;
    std::optional<std::size_t> best;
    int bestScore = 0;
    for (std::size_t index = 0; index < list.size(); ++index) {
        const auto& record = list[index];
        int score = 0;
        if (record.identifiers().contains(identity.id) || alternateIDs(record).contains(identity.id)) {
            score = 9999;
        } else {
            if (record.name == identity.userGivenName) score += 2;
            if (record.model == identity.modelCode) score += 2;
            if (record.colorCode == identity.colorCode) score += 1;
        }
        // Strictly greater: the earlier record keeps a tie.
        if (score > bestScore) {
            best = index;
            bestScore = score;
        }
    }
    if (!best) return std::nullopt;
    return list[*best];
}

std::optional<ModernBatteryAlertConfiguration::Target> DeviceDescriptionsStorageManager::target(
    const std::string& id) const {
    return RegistryLookupRules::target(*this, id);
}

std::optional<DeviceDescription> DeviceDescriptionsStorageManager::deviceDescription(
    const ModernBatteryAlertConfiguration::Target& target) const {
    return RegistryLookupRules::deviceDescription(*this, target);
}

std::shared_ptr<const DeviceDescriptionsIndex> DeviceDescriptionsStorageManager::makeLookupIndex() const {
    return std::make_shared<const DeviceDescriptionsIndex>(
        recordsForLookup(), [this](const Data& address) { return deviceIdentifiers(address); }, customNamesForLookup());
}

std::optional<std::string> DeviceDescriptionsStorageManager::customName(const std::string& id,
                                                                       const std::optional<Data>& address) const {
    return RegistryLookupRules::customName(*this, *customNamesForLookup(), id, address);
}

std::shared_ptr<const BatteryAlertsMigrationTargetResolver> DeviceDescriptionsStorageManager::indexedForRun() const {
    return makeLookupIndex();
}

std::set<std::string> DeviceDescriptionsStorageManager::alternateIDs(const DeviceDescription& description) const {
    std::set<std::string> identifiers;
    if (description.cloudHostDeviceID) identifiers.insert(*description.cloudHostDeviceID);
    if (description.address) identifiers.merge(deviceIdentifiers(*description.address));
    return identifiers;
}

std::set<std::string> DeviceDescriptionsStorageManager::allIdentifiers(const DeviceDescription& description) const {
    auto identifiers = description.identifiers();
    identifiers.merge(alternateIDs(description));
    return identifiers;
}

// MARK: - Ignored devices' data

std::int64_t DeviceDescriptionsStorageManager::countOfIgnoredDevicesWithDataToRemove() const {
    // A removed device is marked under each of its identifiers (its own and
    // its address's): it counts once, as an identifier without a record does.
    const auto identifiers = ignoredDeviceIdentifiers();
    const std::set<std::string> listed(identifiers.begin(), identifiers.end());
    std::set<std::string> remaining = listed;
    std::int64_t count = 0;
    // Records first (an address's text names no record): each takes all its identifiers.
    for (const auto& identifier : listed) {
        if (!remaining.contains(identifier)) continue;
        const auto description = fetch(identifier, std::nullopt);
        if (!description) continue;
        ++count;
        remaining.erase(identifier);
        for (const auto& other : allIdentifiers(*description)) remaining.erase(other);
    }
    return count + static_cast<std::int64_t>(remaining.size());
}

void DeviceDescriptionsStorageManager::permanentlyDeleteIgnoredDevices() {
    registryLog().log("permanentlyDeleteIgnoredDevices()");
    std::shared_ptr<DeviceDataOwner> owner;
    {
        WexBase::UnfairLockGuard guard(hooksLock_);
        owner = deviceDataOwner_.lock();
    }
    const auto ignored = ignoredDeviceIdentifiers();
    for (const auto& identifier : ignored) {
        std::set<std::string> identifiers;
        if (const auto description = fetch(identifier, std::nullopt)) {
            // Taken before the deletion, while the registry still knows the record.
            identifiers = allIdentifiers(*description);
            if (owner) {
                owner->permanentlyDelete(*description);
            } else {
                removeData(*description);
            }
        } else {
            registryLog().warningLog("Couldn't find description for " + identifier + ", removing associated data anyway");
            identifiers = {identifier};
        }
        removeCustomNames(identifiers);
        for (const auto& each : identifiers) {
            if (owner) owner->removeAffinityData(each);
            setCustomSFSymbolConfiguration(std::nullopt, each, std::nullopt);
        }
        // The invalid address makes the configurations match by identifier only.
        if (owner) owner->deleteBatteryAlertConfigurations({identifiers, WCBluetoothAddress::invalid()});
    }
    removeIgnoredDeviceIdentifiers({ignored.begin(), ignored.end()});
}

} // namespace WexFoundation
