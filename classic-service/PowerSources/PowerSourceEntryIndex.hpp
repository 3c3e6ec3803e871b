#pragma once

// One list of accessory power sources indexed by what a record is matched
// on, for a batch of records: a record's entries cost a few look-ups instead
// of a comparison with every entry. Answers as
// PowerSourceApplier::matchingPowerSources() over the same list (its rule:
// the identifier or group identifier, upper-cased, equals the record's
// identifier, or the identifier is an address text naming the record's
// address), in list order. Immutable once made.
//
//   const auto index = applier.currentEntryIndex();
//   for (auto& record : records) apply(index->matching(record), record);

#include "WexClassic/PowerSources/AccessoryPowerSourceData.hpp"
#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace ClassicPeerAgent {

class PowerSourceEntryIndex {
public:
    using Entries = std::vector<WexClassic::AccessoryPowerSourceData>;
    // Entries of the index, valid as long as the index.
    using EntryRefs = std::vector<const WexClassic::AccessoryPowerSourceData*>;

    explicit PowerSourceEntryIndex(Entries entries);
    Entries matching(const WexClassic::BluetoothClassicDeviceData& record) const;
    // The same entries without copying them.
    EntryRefs matchingEntries(const WexClassic::BluetoothClassicDeviceData& record) const;
    const Entries& entries() const { return entries_; }

private:
    Entries entries_;
    // Positions by upper-cased identifier or group identifier, and by the
    // bytes of an identifier that names an address.
    std::unordered_map<std::string, std::vector<std::size_t>> byIdentifier_;
    std::unordered_map<std::string, std::vector<std::size_t>> byAddress_;
};

} // namespace ClassicPeerAgent
