#pragma once

// The in-memory table of the headsets the headset feed has announced and not
// withdrawn: one entry per registry ID (the stored device's id) with the
// scanner it last came from, and three indexes that recognise a later
// sighting of the same headset under another identifier: by identifier, by
// Bluetooth address, and last by fallback identity (kind, display name,
// product ID).
//
// GUARANTEES
// - A plain value owned by one feed: no lock, no thread, never persisted.
// - Look-up order: by ID, then identifier (the device's id first, then the
//   given identifiers in ascending order), then address (the device's, then
//   the given ones), then fallback identity; among entries reachable by one
//   key the one listed first wins.
// - The fallback identity never merges two headsets of one scanner (two
//   people's identical headsets): it matches only an entry of the other
//   scanner, and only when exactly one stored entry has it.
// - The invalid address (ff:ff:ff:ff:ff:ff) and any byte string that is not a
//   6-byte address are never indexed and never match.
// - checkInvariants() names the first broken invariant (tests).
//
//   HeadsetDeviceRegistry registry([&](const Device& d) { return storage->displayName(d); });
//   registry.upsert({device, HeadsetScanSource::bleScan}, identifiers, addresses);
//   if (const auto* entry = registry.existingEntry(other, identifiers, addresses, HeadsetScanSource::classicScan)) ...

#include "WexCore/Feeds/HeadsetScanSource.hpp"
#include "WexFoundation/Device/Device.hpp"

#include "WexBase/Data.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace WexCore {

class HeadsetDeviceRegistry {
public:
    using Device = WexFoundation::Device;
    using Data = WexBase::Data;
    // The name a device shows: the registry's custom name, else its own.
    using DisplayName = std::function<std::string(const Device&)>;

    struct Entry {
        Device device;
        HeadsetScanSource source = HeadsetScanSource::bleScan;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Only headsets have one.
    struct FallbackIdentity {
        WexFoundation::DeviceKind kind = WexFoundation::DeviceKind::headset;
        std::string displayName;
        std::optional<std::int64_t> productID{};
        friend bool operator==(const FallbackIdentity&, const FallbackIdentity&) = default;
    };

    struct IndexKeys {
        std::set<std::string> identifiers;
        std::set<Data> addresses;
        std::optional<FallbackIdentity> fallbackIdentity{};
        friend bool operator==(const IndexKeys&, const IndexKeys&) = default;
    };

    // Device::defaultDisplayName() when no function is given.
    explicit HeadsetDeviceRegistry(DisplayName displayName = {});

    // The stored entry of the same physical headset, or null. The pointer is
    // valid until the registry next changes. Without a report source the
    // fallback identity matches only a single entry of either scanner.
    const Entry* existingEntry(const Device& device, const std::set<std::string>& identifiers,
                               const std::vector<Data>& addresses,
                               std::optional<HeadsetScanSource> reportSource = std::nullopt) const;
    // Stores the entry under its device's id (an ID already stored keeps its
    // place in the order) and indexes it afresh.
    void upsert(Entry entry, const std::set<std::string>& identifiers, const std::vector<Data>& addresses);
    // The removed entry, or none when the ID is not stored.
    std::optional<Entry> remove(const std::string& id);
    // The entries in the order their IDs were first stored.
    std::vector<Entry> orderedEntries() const;
    const Entry* entry(const std::string& id) const;
    std::size_t count() const { return entriesByID_.size(); }

    // The fallback identity of a headset, none for other kinds.
    std::optional<FallbackIdentity> fallbackIdentity(const Device& device) const;
    // A 6-byte address other than ff:ff:ff:ff:ff:ff.
    static bool isIndexableAddress(const Data& address);

    // For tests: the keys recorded for an ID, and the first broken invariant.
    std::optional<IndexKeys> indexKeys(const std::string& id) const;
    std::optional<std::string> checkInvariants() const;

private:
    struct FallbackIdentityHash {
        std::size_t operator()(const FallbackIdentity& identity) const noexcept;
    };
    struct DataHash {
        std::size_t operator()(const Data& data) const noexcept;
    };
    using IDList = std::vector<std::string>;
    template <class Key, class Hash>
    using Index = std::unordered_map<Key, IDList, Hash>;

    template <class Key, class Hash>
    static void appendID(const std::string& id, const Key& key, Index<Key, Hash>& index);
    template <class Key, class Hash>
    static void removeID(const std::string& id, const Key& key, Index<Key, Hash>& index);

    void insertIndexKeys(const Device& device, const std::set<std::string>& identifiers,
                         const std::vector<Data>& addresses);
    void removeIndexKeys(const std::string& id);
    const Entry* firstEntry(const IDList* ids) const;
    const Entry* fallbackEntry(const Device& device, std::optional<HeadsetScanSource> reportSource) const;

    DisplayName displayName_;
    std::unordered_map<std::string, Entry> entriesByID_;
    std::vector<std::string> orderedIDs_;
    std::unordered_map<std::string, IndexKeys> indexKeysByID_;
    Index<std::string, std::hash<std::string>> idsByIdentifier_;
    Index<Data, DataHash> idsByAddress_;
    Index<FallbackIdentity, FallbackIdentityHash> idsByFallbackIdentity_;
};

} // namespace WexCore
