// The persistent registry's single audio device operations: one descriptor
// stored or refreshed without reconciliation, one removed, and the look-up by
// Core Audio UID and scope. The bulk update with reconciliation is beside
// the change cycle.

#include "WexFoundation/Registry/PersistentRegistryInternals.hpp"

#include <algorithm>

namespace WexFoundation {

void PersistentDeviceDescriptionsStorageManager::addOrUpdateAudioDevice(const AudioDeviceDescriptor& descriptor) {
    WriteScope scope(*this);
    const auto& id = descriptor.id();
    const auto stored = audioDescriptors_->wrappedValue().records;
    const auto found = stored.find(id);
    if (found == stored.end()) {
        audioDescriptors_->modify([&](AudioDescriptors& map) { map.records.insert_or_assign(id, descriptor); });
        logger_.log("Registered new audio device: " + id);
        return;
    }
    auto refreshed = found->second;
    try {
        if (!refreshed.update(descriptor, clock_())) return;
    } catch (const Error& error) {
        logger_.errorLog("Error updating audio device " + id + " - " + error.errorDescription());
        return;
    }
    audioDescriptors_->modify([&](AudioDescriptors& map) { map.records.insert_or_assign(id, refreshed); });
    logger_.log("Updated audio device " + id);
}

void PersistentDeviceDescriptionsStorageManager::removeAudioDevice(const AudioDeviceDescriptor& descriptor) {
    WriteScope scope(*this);
    const auto& id = descriptor.id();
    // Only the id is compared: a descriptor whose other fields moved on still removes the stored one.
    if (!audioDescriptors_->wrappedValue().records.contains(id)) {
        logger_.errorLog("Couldn't find device to remove: " + id);
        return;
    }
    logger_.log("Removing audio device: " + id);
    audioDescriptors_->modify([&](AudioDescriptors& map) { map.records.erase(id); });
    const auto pending = pendingAudioIDs_->wrappedValue();
    if (std::find(pending.begin(), pending.end(), id) == pending.end()) return;
    pendingAudioIDs_->modify([&](std::vector<std::string>& ids) {
        if (const auto first = std::find(ids.begin(), ids.end(), id); first != ids.end()) ids.erase(first);
    });
}

std::optional<AudioDeviceDescriptor> PersistentDeviceDescriptionsStorageManager::audioDeviceDescriptor(
    const std::string& coreAudioUID, AudioDeviceDescriptor::Scope scope) const {
    // The map iterates in id order, so the same descriptor answers every time.
    for (const auto& [id, descriptor] : audioDescriptors_->wrappedValue().records) {
        if (descriptor.coreAudioUID() == coreAudioUID && descriptor.scope() == scope) return descriptor;
    }
    return std::nullopt;
}

std::vector<std::string> PersistentDeviceDescriptionsStorageManager::pendingAudioDeviceDescriptorReconciliationIDs() const {
    return pendingAudioIDs_->wrappedValue();
}

} // namespace WexFoundation
