/*
 * Indexes one owned list of entries in two hash maps. The constructor files each entry's position
 * under its upper-cased texts and its address bytes, matchingEntries() collects the positions a
 * record leads to, and matching() copies the entries found that way. Positions rather than
 * pointers are stored, and pointers are made per query.
 */
#include "classic-service/PowerSources/PowerSourceEntryIndex.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

#include <algorithm>
#include <cctype>

namespace ClassicPeerAgent {

namespace {

std::string upperCased(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

PowerSourceEntryIndex::PowerSourceEntryIndex(Entries entries) : entries_(std::move(entries)) {
    for (std::size_t position = 0; position < entries_.size(); ++position) {
        const auto& entry = entries_[position];
        if (entry.identifier) {
            byIdentifier_[upperCased(*entry.identifier)].push_back(position);
            if (const auto bytes = WexFoundation::macAddressData(*entry.identifier)) {
                byAddress_[std::string(bytes->begin(), bytes->end())].push_back(position);
            }
        }
        // When both texts of an entry are equal, its position lands twice in one bucket;
        // matchingEntries() removes the repeat.
        if (entry.groupIdentifier) byIdentifier_[upperCased(*entry.groupIdentifier)].push_back(position);
    }
}

PowerSourceEntryIndex::Entries PowerSourceEntryIndex::matching(const WexClassic::BluetoothClassicDeviceData& record) const {
    Entries matching;
    for (const auto* entry : matchingEntries(record)) matching.push_back(*entry);
    return matching;
}

PowerSourceEntryIndex::EntryRefs PowerSourceEntryIndex::matchingEntries(
    const WexClassic::BluetoothClassicDeviceData& record) const {
    EntryRefs matching;
    const auto add = [&](const std::vector<std::size_t>& positions) {
        for (const auto position : positions) matching.push_back(&entries_[position]);
    };
    // The record's identifier is looked up as it stands, so one with lower-case letters finds
    // nothing here.
    if (const auto found = byIdentifier_.find(record.identifier); found != byIdentifier_.end()) add(found->second);
    if (record.address.size() == 6) {
        const std::string key(record.address.begin(), record.address.end());
        if (const auto found = byAddress_.find(key); found != byAddress_.end()) add(found->second);
    }
    // In list order (the entries sit in one array), each entry once.
    std::sort(matching.begin(), matching.end());
    // std::unique drops only neighbouring repeats, so it relies on the sort: positions 3, 1 by
    // text and 3 by address become 1, 3, 3 and then 1, 3.
    matching.erase(std::unique(matching.begin(), matching.end()), matching.end());
    return matching;
}

} // namespace ClassicPeerAgent
