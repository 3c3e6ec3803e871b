// The persistent registry's custom device names: stored under every
// identifier of a device, so the name survives when the device shows up
// under another one, and answered from the name cache after the first find.

#include "WexFoundation/Registry/PersistentRegistryInternals.hpp"

namespace WexFoundation {

std::optional<std::string> PersistentDeviceDescriptionsStorageManager::customName(
    const std::string& id, const std::optional<Data>& address) const {
    if (auto cached = customNameCache_.find(id)) return cached;
    const auto generation = cacheGeneration_.load();
    const auto names = snapshot()->customNames;
    if (const auto found = names->find(id); found != names->end()) {
        customNameCache_.insert(id, found->second, generation, cacheGeneration_);
        return found->second;
    }
    if (const auto record = fetch(id, address)) {
        // The record's own identifiers are not tried: the id was, just above.
        for (const auto& alternate : alternateIDs(*record)) {
            if (const auto found = names->find(alternate); found != names->end()) {
                customNameCache_.insert(id, found->second, generation, cacheGeneration_);
                return found->second;
            }
        }
    }
    // An absence is not cached, so a name set later is found at once.
    customNameCache_.erase(id);
    return std::nullopt;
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
