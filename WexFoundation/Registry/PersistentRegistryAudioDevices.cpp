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
    // Decided on the descriptors as stored now; logged once the write is done.
    enum class Outcome { unchanged, registered, updated, failed } outcome = Outcome::unchanged;
    std::string failure;
    audioDescriptors_->modify([&](AudioDescriptors& map) {
        outcome = Outcome::unchanged;
        const auto found = map.records.find(id);
        if (found == map.records.end()) {
            map.records.insert_or_assign(id, descriptor);
            outcome = Outcome::registered;
            return;
        }
        auto refreshed = found->second;
        try {
            if (!refreshed.update(descriptor, clock_())) return;
        } catch (const Error& error) {
            failure = error.errorDescription();
            outcome = Outcome::failed;
            return;
        }
        found->second = std::move(refreshed);
        outcome = Outcome::updated;
    });
    switch (outcome) {
    case Outcome::unchanged: break;
    case Outcome::registered: logger_.log("Registered new audio device: " + id); break;
    case Outcome::updated: logger_.log("Updated audio device " + id); break;
    case Outcome::failed: logger_.errorLog("Error updating audio device " + id + " - " + failure); break;
    }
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
