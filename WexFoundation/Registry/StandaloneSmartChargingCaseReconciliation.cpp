/*
 * Finds headset records that really stand for a charging case and merges each into the one headset
 * it belongs to, working on values alone. Control starts in reconciled(), which has migrations()
 * pair cases with headsets and then runs applyMigration() for each pair on a single copy of the
 * state. Both records of a pair are widened by reconciliationIdentifiers() into sets of names,
 * because a mark may be filed under any of them. Within a pair the marks must be passed on before
 * the case's identifiers are erased, since they are looked up under those identifiers.
 */
#include "WexFoundation/Registry/StandaloneSmartChargingCaseReconciliation.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include <algorithm>

namespace WexFoundation {

namespace {

using Migration = DeviceDescriptionsStorageManager::StandaloneSmartChargingCaseDescriptionMigration;
using ReconciliationState = DeviceDescriptionsStorageManager::StandaloneSmartChargingCaseReconciliationState;

// The vendor identifier stored for charging cases seen on their own.
constexpr std::uint16_t kStandaloneCaseVendorID = 0xFFF7;

// The stored facts of a case record, before the device knowledge is asked.
bool looksLikeStandaloneCaseRecord(const DeviceDescription& record) {
    if (record.kind != DeviceKind::headset || !record.pid) return false;
    if (!record.vendor || record.vendor->id != kStandaloneCaseVendorID) return false;
    // The number is printed in decimal, so 0xFFF7 becomes 65527, and pid 8194 gives
    // "Vendor65527-Device1,8194". A record whose model carries a different product number than its
    // pid is turned down.
    const std::string model =
        "Vendor" + std::to_string(kStandaloneCaseVendorID) + "-Device1," + std::to_string(*record.pid);
    return record.model == model;
}

// The first value the map holds under one of the identifiers, in the set's order.
template <class V>
std::optional<V> firstEntry(const std::map<std::string, V>& map, const std::set<std::string>& identifiers) {
    // A std::set iterates in sorted order, so when several identifiers have an entry the
    // alphabetically first one wins, whatever kind of identifier it is. The value is returned as a
    // copy, so the caller may change the map afterwards.
    for (const auto& identifier : identifiers) {
        if (const auto found = map.find(identifier); found != map.end()) return found->second;
    }
    return std::nullopt;
}

template <class V>
bool holdsAny(const std::map<std::string, V>& map, const std::set<std::string>& identifiers) {
    return std::any_of(identifiers.begin(), identifiers.end(),
                       [&](const std::string& identifier) { return map.contains(identifier); });
}

bool listsAny(const std::vector<std::string>& list, const std::set<std::string>& identifiers) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& identifier) { return identifiers.contains(identifier); });
}

void applyMigration(ReconciliationState& state, const Migration& migration) {
    // The migration holds its own copies of both records, so these references stay valid when the
    // case is erased from state.devices below.
    const auto& standaloneCase = migration.standaloneCase;
    const auto& headset = migration.canonicalHeadset;
    // Both sets are taken before anything changes, but from the current state, so an earlier
    // migration's edits to the address index are already in them.
    const auto caseIdentifiers = Migration::reconciliationIdentifiers(standaloneCase, state.identifiersByAddress);
    const auto headsetIdentifiers = Migration::reconciliationIdentifiers(headset, state.identifiersByAddress);

    // Marks pass to the headset where it has none of its own.
    if (!listsAny(state.pinnedIdentifiers, headsetIdentifiers) && listsAny(state.pinnedIdentifiers, caseIdentifiers)) {
        // Added under the headset's id, which is in headsetIdentifiers and so can't be swept out
        // with the case's pins further down.
        state.pinnedIdentifiers.push_back(headset.id);
    }
    if (!holdsAny(state.customNames, headsetIdentifiers)) {
        if (auto name = firstEntry(state.customNames, caseIdentifiers)) state.customNames[headset.id] = std::move(*name);
    }
    if (!holdsAny(state.symbolConfigurations, headsetIdentifiers)) {
        if (auto symbols = firstEntry(state.symbolConfigurations, caseIdentifiers)) {
            state.symbolConfigurations[headset.id] = std::move(*symbols);
        }
    }
    // The check that favoriteAddress is set is needed: two empty optionals compare equal, so
    // without it a case with no address would claim the favourite whenever no favourite address is
    // stored.
    if ((state.favoriteIdentifier && caseIdentifiers.contains(*state.favoriteIdentifier)) ||
        (state.favoriteAddress && state.favoriteAddress == standaloneCase.address)) {
        state.favoriteIdentifier = headset.id;
        state.favoriteAddress = headset.address;
    }

    // Matches by id alone, which is why migrations() doesn't accept a headset with the case's own
    // id.
    std::erase_if(state.devices, [&](const DeviceDescription& record) { return record.id == standaloneCase.id; });

    // Only the case's own identifiers go: one it shares with the headset
    // (through a common address entry, say) still names the headset.
    std::set<std::string> caseOnly;
    // std::set_difference needs both ranges sorted the same way, which two std::set of strings
    // give. With {"case", "H"} against {"H"} it leaves {"case"}.
    std::set_difference(caseIdentifiers.begin(), caseIdentifiers.end(), headsetIdentifiers.begin(),
                        headsetIdentifiers.end(), std::inserter(caseOnly, caseOnly.end()));
    for (const auto& identifier : caseOnly) {
        state.customNames.erase(identifier);
        state.symbolConfigurations.erase(identifier);
    }
    const auto isCaseOnly = [&](const std::string& identifier) { return caseOnly.contains(identifier); };
    // An ignore mark is dropped and not passed on: ignoring the case doesn't make the headset
    // ignored.
    std::erase_if(state.ignoredIdentifiers, isCaseOnly);
    std::erase_if(state.pinnedIdentifiers, isCaseOnly);
    if (standaloneCase.address) {
        const auto entry = state.identifiersByAddress.find(*standaloneCase.address);
        if (entry != state.identifiersByAddress.end()) {
            // What stays of the entry are the headset's identifiers, when it shares it.
            std::erase_if(entry->second, isCaseOnly);
            // An empty entry is removed whole, so the index keeps no address that names nobody.
            if (entry->second.empty()) state.identifiersByAddress.erase(entry);
        }
    }
}

} // namespace

// Compares each case record with the whole list and copies both records into the result. Two cases
// may pair with the same headset, and both migrations are then returned.
std::vector<Migration> Migration::migrations(const std::vector<DeviceDescription>& devices,
                                             DeviceKnowledgeManager& knowledge) {
    std::vector<Migration> result;
    for (const auto& standaloneCase : devices) {
        // The knowledge manager is asked only about records that look like cases.
        if (!looksLikeStandaloneCaseRecord(standaloneCase)) continue;
        const auto properties = knowledge.headsetProperties(*standaloneCase.pid);
        if (!properties || !properties->chargingCaseProductID) continue;
        // Real headsets are compared by their effective model, which can differ from the
        // "Device1,<pid>" text the lookup starts from.
        const std::string headsetModel = knowledge.effectiveModel("Device1," + std::to_string(*standaloneCase.pid));
        const DeviceDescription* candidate = nullptr;
        std::size_t candidates = 0;
        for (const auto& headset : devices) {
            // Name, product and model must all match; addresses aren't compared. The id test keeps
            // a record from being its own headset.
            if (headset.kind == DeviceKind::headset && headset.id != standaloneCase.id &&
                headset.name == standaloneCase.name && headset.pid == standaloneCase.pid &&
                headset.model == headsetModel) {
                candidate = &headset;
                ++candidates;
            }
        }
        // With two or more matches there is no telling which headset owns the case, so the record
        // is left alone, just as with none.
        if (candidates == 1) result.push_back({standaloneCase, *candidate});
    }
    return result;
}

std::set<std::string> Migration::reconciliationIdentifiers(
    const DeviceDescription& record, const std::map<Data, std::set<std::string>>& identifiersByAddress) {
    std::set<std::string> identifiers{record.id};
    if (record.cloudHostDeviceID) identifiers.insert(*record.cloudHostDeviceID);
    if (record.address) {
        // Marks can be stored under the printed address as well, so that text counts as one more
        // name for the record.
        const std::string text = WCBluetoothAddress(*record.address).stringRepresentation();
        if (!text.empty()) identifiers.insert(text);
        if (const auto found = identifiersByAddress.find(*record.address); found != identifiersByAddress.end()) {
            identifiers.insert(found->second.begin(), found->second.end());
        }
    }
    return identifiers;
}

std::optional<ReconciliationState> ReconciliationState::reconciled(DeviceKnowledgeManager& knowledge) const {
    // The pairs are settled once, on the untouched list, so folding one case has no effect on how
    // the next was matched.
    const auto migrations = Migration::migrations(devices, knowledge);
    if (migrations.empty()) return std::nullopt;
    ReconciliationState state = *this;
    for (const auto& migration : migrations) applyMigration(state, migration);
    return state;
}

} // namespace WexFoundation
