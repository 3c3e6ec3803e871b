#pragma once

// Folding standalone charging-case records into their headsets. A smart
// charging case seen on its own can be stored as a headset record of its
// own: kind headset, vendor 0xFFF7 and model "Vendor65527-Device1,<pid>",
// for a product whose catalogue entry names a charging case. When the
// registry also holds exactly one real headset of the same product and name,
// the case record is folded into it: the case's pin, custom name, custom icon
// and favourite pass to the headset where the headset has none of its own,
// and the case record goes with every mark stored under the case's
// identifiers. Identifiers the case shares with the headset (an address
// index entry that lists both, say) stay with the headset: only the case's
// own identifiers are removed, and a shared address entry loses only those.
//
// Pure values: the registry takes the state, applies reconciled() and writes
// back what changed.
//
//   if (auto reconciled = state.reconciled(knowledge)) { ... write back ... }

#include "WexFoundation/Knowledge/DeviceCustomSFSymbolConfiguration.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace WexFoundation {

struct DeviceDescriptionsStorageManager::StandaloneSmartChargingCaseDescriptionMigration {
    DeviceDescription standaloneCase;
    DeviceDescription canonicalHeadset;

    // One migration per case record with exactly one candidate headset, in
    // the order of the case records; headset properties and effective models
    // come from the knowledge manager.
    static std::vector<StandaloneSmartChargingCaseDescriptionMigration> migrations(
        const std::vector<DeviceDescription>& devices, DeviceKnowledgeManager& knowledge);
    // The record's id, claiming host, address text (whatever its kind) and
    // every identifier the index records for its address.
    static std::set<std::string> reconciliationIdentifiers(
        const DeviceDescription& record, const std::map<Data, std::set<std::string>>& identifiersByAddress);

    friend bool operator==(const StandaloneSmartChargingCaseDescriptionMigration&,
                           const StandaloneSmartChargingCaseDescriptionMigration&) = default;
};

struct DeviceDescriptionsStorageManager::StandaloneSmartChargingCaseReconciliationState {
    std::vector<DeviceDescription> devices{};
    std::map<Data, std::set<std::string>> identifiersByAddress{};
    std::map<std::string, std::string> customNames{};
    std::vector<std::string> ignoredIdentifiers{};
    std::vector<std::string> pinnedIdentifiers{};
    std::map<std::string, DeviceCustomSFSymbolConfiguration> symbolConfigurations{};
    std::optional<std::string> favoriteIdentifier{};
    std::optional<Data> favoriteAddress{};

    // The state with every migration applied, each seeing the earlier ones'
    // changes; none when there is nothing to migrate.
    std::optional<StandaloneSmartChargingCaseReconciliationState> reconciled(DeviceKnowledgeManager& knowledge) const;

    friend bool operator==(const StandaloneSmartChargingCaseReconciliationState&,
                           const StandaloneSmartChargingCaseReconciliationState&) = default;
};

} // namespace WexFoundation
