#include "WexFoundation/Device/AudioDeviceDescriptorReconciler.hpp"

namespace WexFoundation {

using Key = AudioDeviceDescriptorReconciler::ReconciliationKey;
using Transport = AudioDeviceDescriptor::Transport;

std::optional<Key> Key::of(const AudioDeviceDescriptor& d) {
    if (d.transport() != Transport::USB || d.modelUID().empty()) return std::nullopt;
    return Key{d.scope(), d.transport(), d.modelUID(), d.vendorID(), d.productID(), d.name()};
}

AudioDeviceDescriptorReconciliationResult AudioDeviceDescriptorReconciler::reconcile(
    const std::vector<AudioDeviceDescriptor>& incoming, std::map<std::string, AudioDeviceDescriptor>& descriptorsByID,
    std::set<std::string>& pendingIDs, bool isCompleteSnapshot, bool reconcileExistingDescriptors, Date now) {
    AudioDeviceDescriptorReconciliationResult result;

    // Merge the incoming descriptors into the stored ones.
    for (const auto& descriptor : incoming) {
        const auto stored = descriptorsByID.find(descriptor.id());
        if (stored != descriptorsByID.end()) {
            const bool hadKey = Key::of(stored->second).has_value();
            AudioDeviceDescriptor updated = stored->second;
            if (updated.update(descriptor, now)) {
                stored->second = updated;
                result.updatedDescriptorIDs.insert(descriptor.id());
            }
            if (!hadKey && Key::of(updated)) pendingIDs.insert(descriptor.id());
        } else {
            descriptorsByID.emplace(descriptor.id(), descriptor);
            result.insertedDescriptorIDs.insert(descriptor.id());
            if (!isCompleteSnapshot && Key::of(descriptor)) pendingIDs.insert(descriptor.id());
        }
    }
    std::erase_if(pendingIDs, [&](const std::string& id) { return !descriptorsByID.contains(id); });
    if (!isCompleteSnapshot) return result;

    std::set<std::string> candidates = result.insertedDescriptorIDs;
    candidates.insert(pendingIDs.begin(), pendingIDs.end());
    if (reconcileExistingDescriptors) {
        for (const auto& descriptor : incoming) candidates.insert(descriptor.id());
    }
    if (candidates.empty()) return result;

    std::set<std::string> currentIDs;
    std::map<Key, int> keyCounts;
    for (const auto& descriptor : incoming) {
        currentIDs.insert(descriptor.id());
        if (const auto key = Key::of(descriptor)) ++keyCounts[*key];
    }

    for (const auto& descriptor : incoming) {
        if (!candidates.contains(descriptor.id())) continue;
        if (descriptor.transport() == Transport::unknown) continue;
        if (descriptor.transport() != Transport::USB) {
            pendingIDs.erase(descriptor.id());
            continue;
        }
        const auto key = Key::of(descriptor);
        if (!key) continue; // USB without a model UID
        if (keyCounts[*key] != 1) {
            pendingIDs.erase(descriptor.id());
            continue;
        }
        std::vector<const AudioDeviceDescriptor*> matches;
        for (const auto& [id, stored] : descriptorsByID) {
            if (id != descriptor.id() && !currentIDs.contains(id) && Key::of(stored) == key) matches.push_back(&stored);
        }
        if (matches.empty()) {
            pendingIDs.erase(descriptor.id());
            continue;
        }
        if (matches.size() > 1) continue;

        const AudioDeviceDescriptor stale = *matches.front();
        const auto stored = descriptorsByID.find(descriptor.id());
        AudioDeviceDescriptor merged = stored != descriptorsByID.end() ? stored->second : descriptor;
        if (stale.createdAt() < merged.createdAt()) merged.createdAt_ = stale.createdAt();
        descriptorsByID.erase(stale.id());
        pendingIDs.erase(stale.id());
        pendingIDs.erase(descriptor.id());
        result.removedDescriptorIDs.insert(stale.id());
        if (stale.coreAudioUID() != merged.coreAudioUID()) {
            result.replacedCoreAudioUIDs[stale.coreAudioUID()] = merged.coreAudioUID();
        }
        descriptorsByID.insert_or_assign(merged.id(), merged);
    }
    return result;
}

} // namespace WexFoundation
