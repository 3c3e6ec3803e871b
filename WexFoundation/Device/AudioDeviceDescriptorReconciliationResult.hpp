#pragma once

// What one reconciliation of audio device descriptors changed: descriptors
// inserted, updated and removed (by id), and the Core Audio UIDs of removed
// stale descriptors mapped to the UIDs of the descriptors that replaced them.

#include <map>
#include <optional>
#include <set>
#include <string>

namespace WexFoundation {

struct AudioDeviceDescriptorReconciliationResult {
    std::map<std::string, std::string> replacedCoreAudioUIDs;
    std::set<std::string> insertedDescriptorIDs;
    std::set<std::string> updatedDescriptorIDs;
    std::set<std::string> removedDescriptorIDs;

    // Any of the three id sets is non-empty.
    bool didChangeDescriptors() const {
        return !insertedDescriptorIDs.empty() || !updatedDescriptorIDs.empty() || !removedDescriptorIDs.empty();
    }

    // Absent for absent; the new UID for a replaced one (one step, not
    // followed further); otherwise the UID itself.
    std::optional<std::string> replacingCoreAudioUIDIfNeeded(const std::optional<std::string>& uid) const {
        if (!uid) return std::nullopt;
        const auto found = replacedCoreAudioUIDs.find(*uid);
        return found == replacedCoreAudioUIDs.end() ? *uid : found->second;
    }

    friend bool operator==(const AudioDeviceDescriptorReconciliationResult&,
                           const AudioDeviceDescriptorReconciliationResult&) = default;
};

} // namespace WexFoundation
