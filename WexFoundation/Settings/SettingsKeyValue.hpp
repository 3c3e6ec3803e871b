#pragma once

// How each value type of a settings key turns into the object a scope stores
// (a value tree) and back. Pure: no store is touched.
//
//   SettingsKeyValue<T>::representation(value)  the object to store, or
//                                               nullopt when there is nothing to store
//   SettingsKeyValue<T>::read(stored)           the value, or nullopt when the object
//                                               is not one of T
//
// - bool, std::int64_t, double, std::string, Data and Date are stored as
//   themselves; a stored object of another kind reads as nothing (double
//   alone also reads an integer).
// - std::vector<E> and std::map<std::string, V> of native elements (the
//   types above and float) are stored as a plain array or dictionary; any
//   other element, key or value type makes the whole collection one data
//   object, its binary property list (records in their keyed form). Reading
//   tries the plain form, then data holding a property list; data that does
//   not decode is logged (fault) and reads as nothing, and so does a value
//   that cannot be encoded (nothing is stored).
// - std::optional<W>: nothing to store when empty, else W's form; reading
//   gives a present optional or nothing (never an empty optional).
//
// settingsValueDescription(value) is the text a secure key signs: "true" or
// "false" for a Boolean, else the compact JSON of the value's keyed form with
// dictionary keys sorted, so signing and verifying make the same text.

#include "WexFoundation/Coding/KeyValueListCoding.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Base.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace WexFoundation {

template <class T>
struct SettingsKeyValue;

namespace SettingsValues {

// Fault lines of the collection conversions (category "SettingsKeyValue").
void logFault(const std::string& message);

template <class T>
inline constexpr bool isNative = std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, double> || std::is_same_v<T, float> ||
                                 std::is_same_v<T, std::string> || std::is_same_v<T, Data> ||
                                 std::is_same_v<T, Date>;

template <class T>
std::optional<T> readNative(const Value& stored) {
    if constexpr (std::is_same_v<T, bool>) {
        return stored.boolValue();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return stored.integerValue();
    } else if constexpr (std::is_same_v<T, double>) {
        return stored.numberValue();
    } else if constexpr (std::is_same_v<T, float>) {
        const auto number = stored.numberValue();
        return number ? std::optional<float>(static_cast<float>(*number)) : std::nullopt;
    } else if constexpr (std::is_same_v<T, std::string>) {
        const auto* text = stored.stringValue();
        return text ? std::optional<std::string>(*text) : std::nullopt;
    } else if constexpr (std::is_same_v<T, Data>) {
        const auto* data = stored.dataValue();
        return data ? std::optional<Data>(*data) : std::nullopt;
    } else {
        return stored.dateValue();
    }
}

template <class T>
Value writeNative(const T& value) {
    if constexpr (std::is_same_v<T, float>) {
        return Value(static_cast<double>(value));
    } else {
        return Value(value);
    }
}

// The whole collection as one binary property list.
template <class C>
std::optional<Value> encodedRepresentation(const C& collection) {
    try {
        return Value(Coding::toPropertyList(collection, WexBase::PropertyListFormat::binary));
    } catch (const Error& error) {
        logFault("Failed to encode value for settings data: " + error.errorDescription());
        return std::nullopt;
    }
}

template <class C>
std::optional<C> decodedRepresentation(const Value& stored) {
    const auto* data = stored.dataValue();
    if (!data) return std::nullopt;
    try {
        return Coding::fromPropertyList<C>(*data);
    } catch (const Error& error) {
        logFault("Failed to decode value from settings data: " + error.errorDescription());
        return std::nullopt;
    }
}

} // namespace SettingsValues

template <class T>
    requires SettingsValues::isNative<T>
struct SettingsKeyValue<T> {
    static std::optional<Value> representation(const T& value) { return SettingsValues::writeNative(value); }
    static std::optional<T> read(const Value& stored) { return SettingsValues::readNative<T>(stored); }
};

// (Data is a vector of bytes, and native.)
template <class E>
    requires(!SettingsValues::isNative<std::vector<E>>)
struct SettingsKeyValue<std::vector<E>> {
    using Collection = std::vector<E>;
    static std::optional<Value> representation(const Collection& values) {
        if constexpr (SettingsValues::isNative<E>) {
            Value::Array array;
            array.reserve(values.size());
            for (const auto& value : values) array.push_back(SettingsValues::writeNative(value));
            return Value(std::move(array));
        } else {
            return SettingsValues::encodedRepresentation(values);
        }
    }
    static std::optional<Collection> read(const Value& stored) {
        if constexpr (SettingsValues::isNative<E>) {
            if (const auto* array = stored.arrayValue()) {
                Collection values;
                bool complete = true;
                for (const auto& element : *array) {
                    auto value = SettingsValues::readNative<E>(element);
                    if (!value) {
                        complete = false;
                        break;
                    }
                    values.push_back(std::move(*value));
                }
                if (complete) return values;
            }
        }
        return SettingsValues::decodedRepresentation<Collection>(stored);
    }
};

template <class K, class V>
struct SettingsKeyValue<std::map<K, V>> {
    using Collection = std::map<K, V>;
    static constexpr bool native = std::is_same_v<K, std::string> && SettingsValues::isNative<V>;

    static std::optional<Value> representation(const Collection& values) {
        if constexpr (native) {
            Value::Dictionary dictionary;
            for (const auto& [key, value] : values) dictionary.set(key, SettingsValues::writeNative(value));
            return Value(std::move(dictionary));
        } else {
            return SettingsValues::encodedRepresentation(values);
        }
    }
    static std::optional<Collection> read(const Value& stored) {
        if constexpr (native) {
            if (const auto* dictionary = stored.dictionaryValue()) {
                Collection values;
                bool complete = true;
                for (const auto& entry : *dictionary) {
                    auto value = SettingsValues::readNative<V>(entry.value);
                    if (!value) {
                        complete = false;
                        break;
                    }
                    values.emplace(entry.key, std::move(*value));
                }
                if (complete) return values;
            }
        }
        return SettingsValues::decodedRepresentation<Collection>(stored);
    }
};

template <class W>
struct SettingsKeyValue<std::optional<W>> {
    static std::optional<Value> representation(const std::optional<W>& value) {
        return value ? SettingsKeyValue<W>::representation(*value) : std::nullopt;
    }
    static std::optional<std::optional<W>> read(const Value& stored) {
        auto value = SettingsKeyValue<W>::read(stored);
        return value ? std::optional<std::optional<W>>(std::move(value)) : std::nullopt;
    }
};

namespace SettingsValues {

// The value tree with every dictionary's keys in sorted order.
Value sortedKeys(const Value& value);
std::string compactJSON(const Value& value);

} // namespace SettingsValues

// The text a secure key's signature covers. Throws what the coding throws
// (a real that is not finite, say); the caller then stores nothing.
template <class T>
std::string settingsValueDescription(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else {
        return SettingsValues::compactJSON(Coding::toValue(value));
    }
}

} // namespace WexFoundation
