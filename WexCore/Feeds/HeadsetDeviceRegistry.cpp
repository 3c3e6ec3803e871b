/*
 * Stores entries by ID and keeps, beside them, three maps from a key to the IDs listed under it
 * and one record per ID of the keys it was listed under. upsert() and remove() undo old listings
 * from that record, not from the device, so both sides must change together. existingEntry() only
 * reads: it goes from the ID through the three maps and ends with the fallback identity, the
 * weakest evidence. checkInvariants() compares the maps with the record in both directions.
 */
#include "WexCore/Feeds/HeadsetDeviceRegistry.hpp"

#include <algorithm>
#include <string_view>

namespace WexCore {

namespace {

// The shifted seed takes part in the sum, so the result depends on the order in which values are
// mixed in.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

std::size_t HeadsetDeviceRegistry::FallbackIdentityHash::operator()(const FallbackIdentity& identity) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(identity.kind));
    seed = combine(seed, std::hash<std::string>{}(identity.displayName));
    // A missing product ID mixes in a fixed number. Should a real ID hash to the same number, the
    // two only share a bucket, because operator== still compares the optionals.
    seed = combine(seed, identity.productID ? std::hash<std::int64_t>{}(*identity.productID) : 0x51ed27ULL);
    return seed;
}

std::size_t HeadsetDeviceRegistry::DataHash::operator()(const Data& data) const noexcept {
    // The view carries an explicit length, so zero bytes count like any others and the bytes are
    // hashed without a copy.
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// An empty function is replaced here because fallbackIdentity() calls displayName_ without a
// check, and calling an empty std::function throws.
HeadsetDeviceRegistry::HeadsetDeviceRegistry(DisplayName displayName)
    : displayName_(displayName ? std::move(displayName) : DisplayName([](const Device& device) {
          return device.defaultDisplayName();
      })) {}

// One differing byte is enough: ff:ff:ff:ff:ff:fe passes, while an empty or 5-byte value fails on
// its size.
bool HeadsetDeviceRegistry::isIndexableAddress(const Data& address) {
    return address.size() == 6 && std::any_of(address.begin(), address.end(), [](std::uint8_t byte) { return byte != 0xFF; });
}

std::optional<HeadsetDeviceRegistry::FallbackIdentity> HeadsetDeviceRegistry::fallbackIdentity(const Device& device) const {
    if (device.kind != WexFoundation::DeviceKind::headset) return std::nullopt;
    // The name is asked for at each call, so the result can differ from the identity recorded at
    // the last upsert(). Removal therefore works from the recorded one.
    return FallbackIdentity{WexFoundation::DeviceKind::headset, displayName_(device), device.productId};
}

template <class Key, class Hash>
void HeadsetDeviceRegistry::appendID(const std::string& id, const Key& key, Index<Key, Hash>& index) {
    // operator[] creates the list for a new key. New IDs go to the end, which keeps the earliest
    // listed one first for firstEntry().
    auto& list = index[key];
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

template <class Key, class Hash>
void HeadsetDeviceRegistry::removeID(const std::string& id, const Key& key, Index<Key, Hash>& index) {
    const auto found = index.find(key);
    if (found == index.end()) return;
    auto& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
    // A key whose last ID is gone leaves the map; checkInvariants() treats an empty list as
    // broken.
    if (list.empty()) index.erase(found);
}

const HeadsetDeviceRegistry::Entry* HeadsetDeviceRegistry::entry(const std::string& id) const {
    const auto found = entriesByID_.find(id);
    return found == entriesByID_.end() ? nullptr : &found->second;
}

const HeadsetDeviceRegistry::Entry* HeadsetDeviceRegistry::firstEntry(const IDList* ids) const {
    if (ids == nullptr) return nullptr;
    for (const auto& id : *ids) {
        if (const auto* stored = entry(id)) return stored;
    }
    return nullptr;
}

const HeadsetDeviceRegistry::Entry* HeadsetDeviceRegistry::existingEntry(const Device& device,
                                                                         const std::set<std::string>& identifiers,
                                                                         const std::vector<Data>& addresses,
                                                                         std::optional<HeadsetScanSource> reportSource) const {
    // A hit by ID, identifier or address counts whichever scanner reported it; reportSource
    // matters only in the fallback step.
    if (const auto* stored = entry(device.id)) return stored;

    // The device's own id first, then the others in ascending order (a set's order).
    const auto byIdentifier = [&](const std::string& identifier) {
        const auto found = idsByIdentifier_.find(identifier);
        return firstEntry(found == idsByIdentifier_.end() ? nullptr : &found->second);
    };
    // Finds an entry stored under a different ID. If A was upserted with identifiers {A, B}, a
    // device whose id is B misses above but reaches A here.
    if (const auto* stored = byIdentifier(device.id)) return stored;
    for (const auto& identifier : identifiers) {
        if (identifier == device.id) continue;
        if (const auto* stored = byIdentifier(identifier)) return stored;
    }

    const auto byAddress = [&](const Data& address) -> const Entry* {
        if (!isIndexableAddress(address)) return nullptr;
        const auto found = idsByAddress_.find(address);
        return firstEntry(found == idsByAddress_.end() ? nullptr : &found->second);
    };
    if (const auto* stored = byAddress(device.address)) return stored;
    for (const auto& address : addresses) {
        if (const auto* stored = byAddress(address)) return stored;
    }

    return fallbackEntry(device, reportSource);
}

const HeadsetDeviceRegistry::Entry* HeadsetDeviceRegistry::fallbackEntry(
    const Device& device, std::optional<HeadsetScanSource> reportSource) const {
    const auto identity = fallbackIdentity(device);
    if (!identity) return nullptr;
    const auto found = idsByFallbackIdentity_.find(*identity);
    if (found == idsByFallbackIdentity_.end()) return nullptr;
    // Two stored headsets with one name and product are two people's: neither
    // is this one for sure. And one scanner never reports one headset twice
    // under two identifiers, so a match of the same scanner is a twin too.
    const Entry* match = nullptr;
    for (const auto& id : found->second) {
        const auto* stored = entry(id);
        if (stored == nullptr) continue;
        // The second stored entry ends the search before sources are compared, so two entries from
        // different scanners block the match as well.
        if (match != nullptr) return nullptr;
        match = stored;
    }
    // A lone bleScan entry is returned for a classicScan report or for no source, and withheld
    // from a bleScan report.
    if (match != nullptr && reportSource && match->source == *reportSource) return nullptr;
    return match;
}

// Expects no keys recorded for this ID any more: the last line overwrites the record, and listings
// known only to an older record could then no longer be found and removed. upsert() clears them
// first.
void HeadsetDeviceRegistry::insertIndexKeys(const Device& device, const std::set<std::string>& identifiers,
                                            const std::vector<Data>& addresses) {
    // Collecting into sets folds duplicates, such as the device's address repeated in the given
    // ones, so each key is listed and counted once.
    IndexKeys keys;
    keys.identifiers = identifiers;
    keys.identifiers.insert(device.id);
    if (isIndexableAddress(device.address)) keys.addresses.insert(device.address);
    for (const auto& address : addresses) {
        if (isIndexableAddress(address)) keys.addresses.insert(address);
    }
    keys.fallbackIdentity = fallbackIdentity(device);
    for (const auto& identifier : keys.identifiers) appendID(device.id, identifier, idsByIdentifier_);
    for (const auto& address : keys.addresses) appendID(device.id, address, idsByAddress_);
    if (keys.fallbackIdentity) appendID(device.id, *keys.fallbackIdentity, idsByFallbackIdentity_);
    // The move comes last because the loops above still read the keys.
    indexKeysByID_[device.id] = std::move(keys);
}

void HeadsetDeviceRegistry::removeIndexKeys(const std::string& id) {
    const auto found = indexKeysByID_.find(id);
    if (found == indexKeysByID_.end()) return;
    // The keys are moved out first, as erasing the record would destroy them before the loops
    // below use them. Using recorded keys finds the old fallback listing even when the display
    // name has changed since.
    const IndexKeys keys = std::move(found->second);
    indexKeysByID_.erase(found);
    for (const auto& identifier : keys.identifiers) removeID(id, identifier, idsByIdentifier_);
    for (const auto& address : keys.addresses) removeID(id, address, idsByAddress_);
    if (keys.fallbackIdentity) removeID(id, *keys.fallbackIdentity, idsByFallbackIdentity_);
}

void HeadsetDeviceRegistry::upsert(Entry entry, const std::set<std::string>& identifiers,
                                   const std::vector<Data>& addresses) {
    // Copied because the entry is moved from below while its ID is still needed.
    const std::string id = entry.device.id;
    if (entriesByID_.contains(id)) {
        // Keys from the earlier upsert that are not given again are dropped. The ID also goes to
        // the end of lists it shares: with {A, B} under one address, upserting A leaves {B, A},
        // and a look-up by that address then gives B.
        removeIndexKeys(id);
    } else {
        orderedIDs_.push_back(id);
    }
    // The device is read from the stored entry, since the parameter has been moved from.
    auto& stored = entriesByID_.insert_or_assign(id, std::move(entry)).first->second;
    insertIndexKeys(stored.device, identifiers, addresses);
}

std::optional<HeadsetDeviceRegistry::Entry> HeadsetDeviceRegistry::remove(const std::string& id) {
    const auto found = entriesByID_.find(id);
    if (found == entriesByID_.end()) return std::nullopt;
    // Moved out before the erase so that it can still be returned. The entry, its listings and its
    // place in the order must all go, or checkInvariants() reports a mismatch.
    Entry removed = std::move(found->second);
    entriesByID_.erase(found);
    removeIndexKeys(id);
    orderedIDs_.erase(std::remove(orderedIDs_.begin(), orderedIDs_.end(), id), orderedIDs_.end());
    return removed;
}

// Returns copies, which stay usable after the registry changes, unlike the pointers from entry().
std::vector<HeadsetDeviceRegistry::Entry> HeadsetDeviceRegistry::orderedEntries() const {
    std::vector<Entry> entries;
    entries.reserve(orderedIDs_.size());
    for (const auto& id : orderedIDs_) {
        if (const auto* stored = entry(id)) entries.push_back(*stored);
    }
    return entries;
}

std::optional<HeadsetDeviceRegistry::IndexKeys> HeadsetDeviceRegistry::indexKeys(const std::string& id) const {
    const auto found = indexKeysByID_.find(id);
    if (found == indexKeysByID_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> HeadsetDeviceRegistry::checkInvariants() const {
    // 1: entries and the order name the same IDs, once each.
    if (orderedIDs_.size() != entriesByID_.size()) return "orderedIDs and entriesByID differ in size";
    // With equal sizes, no repeats and an entry for each listed ID, both containers hold the same
    // IDs, so no loop in the other direction is needed.
    std::set<std::string> seen;
    for (const auto& id : orderedIDs_) {
        if (!seen.insert(id).second) return "orderedIDs lists " + id + " twice";
        if (!entriesByID_.contains(id)) return "orderedIDs lists " + id + " without an entry";
    }
    // 2: an entry's device carries its ID.
    for (const auto& [id, stored] : entriesByID_) {
        if (stored.device.id != id) return "the entry under " + id + " holds " + stored.device.id;
    }
    // 3 and 4: the recorded keys are exactly where each ID is listed; lists are non-empty and unique.
    std::size_t listings = 0;
    // Proves one direction: each listing has a recorded key behind it. It also counts the listings
    // for the comparison at the end.
    const auto checkIndex = [&](const auto& index, auto&& recorded) -> std::optional<std::string> {
        for (const auto& [key, list] : index) {
            if (list.empty()) return std::string("an empty index list");
            std::set<std::string> unique(list.begin(), list.end());
            if (unique.size() != list.size()) return std::string("an index list names an ID twice");
            for (const auto& id : list) {
                const auto keys = indexKeysByID_.find(id);
                if (keys == indexKeysByID_.end() || !recorded(keys->second, key))
                    return "an index lists " + id + " under a key it did not record";
                ++listings;
            }
        }
        return std::nullopt;
    };
    if (auto fault = checkIndex(idsByIdentifier_, [](const IndexKeys& k, const std::string& key) {
            return k.identifiers.contains(key);
        }))
        return fault;
    if (auto fault = checkIndex(idsByAddress_, [](const IndexKeys& k, const Data& key) { return k.addresses.contains(key); }))
        return fault;
    if (auto fault = checkIndex(idsByFallbackIdentity_, [](const IndexKeys& k, const FallbackIdentity& key) {
            // An empty optional is unequal to any key, so an ID without a recorded identity fails
            // here.
            return k.fallbackIdentity == key;
        }))
        return fault;
    std::size_t recordedKeys = 0;
    for (const auto& [id, keys] : indexKeysByID_) {
        recordedKeys += keys.identifiers.size() + keys.addresses.size() + (keys.fallbackIdentity ? 1 : 0);
        // 5: an ID is listed under itself; no unindexable address.
        if (!keys.identifiers.contains(id)) return "the keys of " + id + " lack its own ID";
        for (const auto& address : keys.addresses) {
            if (!isIndexableAddress(address)) return "the keys of " + id + " hold an unindexable address";
        }
    }
    // Proves the other direction. Each listing matched a different recorded key, so equal totals
    // leave no key unlisted: an ID with two identifiers, one address and a fallback identity
    // records 4 keys and must have 4 listings.
    if (recordedKeys != listings) return "recorded keys and index listings differ";
    return std::nullopt;
}

} // namespace WexCore
