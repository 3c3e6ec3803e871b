#pragma once

// Merges a batch of current audio device descriptors into the remembered ones
// and recognises a USB device that came back under a new Core Audio UID: when
// a complete snapshot holds exactly one USB descriptor with a given scope,
// model UID, vendor, product and name, and exactly one remembered descriptor
// that is not current carries the same values, the remembered one is stale.
// It is removed, the current one inherits its older createdAt, and the UID
// pair is reported. Keeps no state; the caller owns the remembered
// descriptors and the pending ids and must not run two reconciliations over
// them at once.

#include "WexFoundation/Device/AudioDeviceDescriptor.hpp"
#include "WexFoundation/Device/AudioDeviceDescriptorReconciliationResult.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace WexFoundation {

class AudioDeviceDescriptorReconciler {
public:
    // The values that identify a USB device across UIDs.
    struct ReconciliationKey {
        AudioDeviceDescriptor::Scope scope;
        AudioDeviceDescriptor::Transport transport;
        std::string modelUID;
        std::optional<std::uint16_t> vendorID;
        std::optional<std::int64_t> productID;
        std::string name;

        // Present for USB descriptors with a model UID only.
        static std::optional<ReconciliationKey> of(const AudioDeviceDescriptor& descriptor);

        friend auto operator<=>(const ReconciliationKey&, const ReconciliationKey&) = default;
    };

    // descriptorsByID and pendingIDs are changed in place. isCompleteSnapshot:
    // the list holds every audio device present now; reconcileExistingDescriptors:
    // also examine incoming descriptors that were stored before. `now` stamps
    // updated descriptors.
    static AudioDeviceDescriptorReconciliationResult reconcile(
        const std::vector<AudioDeviceDescriptor>& incoming,
        std::map<std::string, AudioDeviceDescriptor>& descriptorsByID, std::set<std::string>& pendingIDs,
        bool isCompleteSnapshot, bool reconcileExistingDescriptors, Date now = Date::now());
};

} // namespace WexFoundation
