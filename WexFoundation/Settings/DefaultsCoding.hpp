#pragma once

// An encodable value kept under one defaults key as one data object (its
// binary property list), for components that keep records in their own
// defaults entries.
//
// - decodeDefault<T>: nothing when the key holds no data (absent, or an
//   object of another kind), silently; data that does not decode is logged
//   (fault, naming the key) and gives nothing.
// - encodeDefault: a value that cannot be encoded is logged and nothing is
//   stored (the previous value stays); an empty optional removes the key.
// Writes reach the suite's file before they return, so there is no separate
// synchronisation step.

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Base.hpp"

#include "platform/defaults/Defaults.hpp"

#include <optional>
#include <string>

namespace WexFoundation {

namespace DefaultsCoding {
void logFault(const std::string& message);
}

template <class T>
std::optional<T> decodeDefault(const platform::defaults::Defaults& defaults, const std::string& key) {
    const auto data = defaults.dataForKey(key);
    if (!data) return std::nullopt;
    try {
        return Coding::fromPropertyList<T>(*data);
    } catch (const Error& error) {
        DefaultsCoding::logFault("Failed to decode value from defaults key \"" + key + "\": " + error.errorDescription());
        return std::nullopt;
    }
}

template <class T>
void encodeDefault(platform::defaults::Defaults& defaults, const T& value, const std::string& key) {
    Data data;
    try {
        data = Coding::toPropertyList(value, WexBase::PropertyListFormat::binary);
    } catch (const Error& error) {
        DefaultsCoding::logFault("Failed to encode value into defaults key \"" + key + "\": " + error.errorDescription());
        return;
    }
    defaults.setValue(Value(std::move(data)), key);
}

template <class T>
void encodeDefault(platform::defaults::Defaults& defaults, const std::optional<T>& value, const std::string& key) {
    if (!value) {
        defaults.removeValue(key);
        return;
    }
    encodeDefault(defaults, *value, key);
}

} // namespace WexFoundation
