// The persistent registry's custom device names: stored under every
// identifier of a device, so the name survives when the device shows up
// under another one, and answered from the name cache after the first find.

#include "WexFoundation/Registry/PersistentRegistryInternals.hpp"
#include "WexFoundation/Registry/RegistryLookupRules.hpp"

namespace WexFoundation {

std::optional<std::string> PersistentDeviceDescriptionsStorageManager::customName(
    const std::string& id, const std::optional<Data>& address) const {
    // By id and address: the same id with another address may name another
    // record (an empty id always does).
    const auto key = std::pair(id, address);
    if (auto cached = customNameCache_.find(key)) return cached;
    const auto generation = cacheGeneration_.load();
    auto found = RegistryLookupRules::customName(*this, *snapshot()->customNames, id, address);
    if (found) {
        customNameCache_.insert(key, *found, generation, cacheGeneration_);
    } else {
        // An absence is not cached, so a name set later is found at once.
        customNameCache_.erase(key);
    }
    return found;
}

std::shared_ptr<const std::map<std::string, std::string>>
PersistentDeviceDescriptionsStorageManager::customNamesForLookup() const {
    return snapshot()->customNames;
}

std::shared_ptr<const std::vector<DeviceDescription>> PersistentDeviceDescriptionsStorageManager::recordsForLookup() const {
    return snapshot()->devices;
}

void PersistentDeviceDescriptionsStorageManager::setCustomName(const std::string& name,
                                                               const DeviceDescription& description) {
    if (!isCustomDeviceNameWithinCharacterLimit(name)) {
        throw CustomDeviceNameTooLongError(name, customDeviceNameCharacterLimit);
    }
    WriteScope scope(*this);
    // One assignment per identifier whose entry changes, as the observers of
    // the names expect.
    for (const auto& identifier : allIdentifiers(description)) {
        const auto names = snapshot()->customNames;
        if (const auto found = names->find(identifier); found != names->end() && found->second == name) continue;
        customDeviceNames_->modify([&](NameMap& stored) { stored.insert_or_assign(identifier, name); });
    }
}

} // namespace WexFoundation
