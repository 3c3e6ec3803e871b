#pragma once

// Record collections stored under one settings key that survive entries this
// build cannot read. Decoding a collection as a whole lets one unreadable
// entry (a kind a newer version added, say) make the whole value unreadable,
// and the next write would then replace every entry with nothing; these
// decode entry by entry instead:
// - an entry that does not decode is logged (one error line each) and kept
//   as it was stored, and every write puts it back (a list's at its old
//   position, as far as the list still reaches);
// - a stored object that is no collection at all reads as an empty one that
//   carries that object in `unreadableStoredValue`, which is never written:
//   the owner can copy it aside before its first write replaces it.
// Both are written as one data object, the collection's binary property
// list, and read that form or the plain array or dictionary.
//
//   using Devices = LenientRecordList<DeviceDescription>;
//   auto devices = SettingsKeyBacked<Devices>::make({}, SettingsKey::devices, scopes, store);
//   devices->wrappedValue().records;   // what decoded, in stored order

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Settings/SettingsKeyValue.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace WexFoundation {

namespace SettingsValues {

// Error lines of entries kept unread (category "SettingsKeyValue").
void logUnreadableEntry(const std::string& message);

// The stored object as a property-list root: itself, or the property list
// held in a data object; nothing when the data holds no property list.
std::optional<Value> propertyListRoot(const Value& stored);

// The data object of the root's binary property list; nothing (and a fault
// line) when the root cannot be made or written.
template <class MakeRoot>
std::optional<Value> binaryPropertyList(MakeRoot&& makeRoot) {
    try {
        return Value(WexBase::ValuePropertyList::write(makeRoot(), WexBase::PropertyListFormat::binary));
    } catch (const Error& error) {
        logFault("Failed to encode value for settings data: " + error.errorDescription());
        return std::nullopt;
    }
}

} // namespace SettingsValues

template <class E>
struct LenientRecordList {
    std::vector<E> records{};
    // Stored entries that did not decode, by their position in the stored list.
    std::vector<std::pair<std::size_t, Value>> unreadable{};
    // The stored object when it was no list at all; never written.
    std::optional<Value> unreadableStoredValue{};

    // The list to store: the records with the unreadable entries put back.
    Value::Array storedEntries() const {
        Value::Array entries;
        entries.reserve(records.size() + unreadable.size());
        for (const auto& record : records) entries.push_back(Coding::toValue(record));
        for (const auto& [position, value] : unreadable) {
            entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(std::min(position, entries.size())), value);
        }
        return entries;
    }

    friend bool operator==(const LenientRecordList&, const LenientRecordList&) = default;
};

template <class V>
struct LenientRecordMap {
    std::map<std::string, V> records{};
    // Stored entries that did not decode, by their key.
    std::map<std::string, Value> unreadable{};
    // The stored object when it was no dictionary at all; never written.
    std::optional<Value> unreadableStoredValue{};

    // The dictionary to store, in ascending key order; a record wins over an
    // unreadable entry of the same key.
    Value::Dictionary storedEntries() const {
        std::map<std::string, Value> merged = unreadable;
        for (const auto& [key, record] : records) merged.insert_or_assign(key, Coding::toValue(record));
        Value::Dictionary entries;
        for (auto& [key, value] : merged) entries.set(key, std::move(value));
        return entries;
    }

    friend bool operator==(const LenientRecordMap&, const LenientRecordMap&) = default;
};

template <class E>
struct SettingsKeyValue<LenientRecordList<E>> {
    static std::optional<Value> representation(const LenientRecordList<E>& list) {
        return SettingsValues::binaryPropertyList([&] { return Value(list.storedEntries()); });
    }
    // Never nothing: what is not a list reads as an empty list carrying it.
    static std::optional<LenientRecordList<E>> read(const Value& stored) {
        LenientRecordList<E> list;
        const auto root = SettingsValues::propertyListRoot(stored);
        const auto* entries = root ? root->arrayValue() : nullptr;
        if (!entries) {
            list.unreadableStoredValue = stored;
            return list;
        }
        for (std::size_t position = 0; position < entries->size(); ++position) {
            try {
                list.records.push_back(Coding::fromValue<E>((*entries)[position]));
            } catch (const Error& error) {
                SettingsValues::logUnreadableEntry("Keeping unreadable entry " + std::to_string(position) +
                                                   " of settings data: " + error.errorDescription());
                list.unreadable.emplace_back(position, (*entries)[position]);
            }
        }
        return list;
    }
};

template <class V>
struct SettingsKeyValue<LenientRecordMap<V>> {
    static std::optional<Value> representation(const LenientRecordMap<V>& map) {
        return SettingsValues::binaryPropertyList([&] { return Value(map.storedEntries()); });
    }
    // Never nothing: what is not a dictionary reads as an empty one carrying it.
    static std::optional<LenientRecordMap<V>> read(const Value& stored) {
        LenientRecordMap<V> map;
        const auto root = SettingsValues::propertyListRoot(stored);
        const auto* entries = root ? root->dictionaryValue() : nullptr;
        if (!entries) {
            map.unreadableStoredValue = stored;
            return map;
        }
        for (const auto& entry : *entries) {
            try {
                map.records.emplace(entry.key, Coding::fromValue<V>(entry.value));
            } catch (const Error& error) {
                SettingsValues::logUnreadableEntry("Keeping unreadable entry " + entry.key +
                                                   " of settings data: " + error.errorDescription());
                map.unreadable.emplace(entry.key, entry.value);
            }
        }
        return map;
    }
};

namespace Coding {

// Coded as the stored collection (unreadable entries included) and read
// entry by entry, as above.
template <class E>
struct Codable<LenientRecordList<E>> {
    static void encode(Encoder& encoder, const LenientRecordList<E>& list) {
        encoder.encodeValue(Value(list.storedEntries()));
    }
    static LenientRecordList<E> decode(const Decoder& decoder) {
        return *SettingsKeyValue<LenientRecordList<E>>::read(decoder.value());
    }
};

template <class V>
struct Codable<LenientRecordMap<V>> {
    static void encode(Encoder& encoder, const LenientRecordMap<V>& map) {
        encoder.encodeValue(Value(map.storedEntries()));
    }
    static LenientRecordMap<V> decode(const Decoder& decoder) {
        return *SettingsKeyValue<LenientRecordMap<V>>::read(decoder.value());
    }
};

} // namespace Coding

} // namespace WexFoundation
