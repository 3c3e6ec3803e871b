#pragma once

// One change of a tracked value: the value after it and where it came from.

#include <cstddef>
#include <functional>
#include <string>

namespace WexFoundation {

enum class PreferenceChangeOrigin {
    // Set through the box itself.
    local,
    // Applied on behalf of a change that the settings store received from
    // one of its backing stores.
    remote,
};

// "local" or "remote".
inline std::string description(PreferenceChangeOrigin origin) {
    return origin == PreferenceChangeOrigin::local ? "local" : "remote";
}

template <class Value>
struct PreferenceChange {
    Value value;
    PreferenceChangeOrigin origin = PreferenceChangeOrigin::local;

    friend bool operator==(const PreferenceChange&, const PreferenceChange&) = default;
};

} // namespace WexFoundation

// The value's hash, then the origin.
template <class Value>
struct std::hash<WexFoundation::PreferenceChange<Value>> {
    std::size_t operator()(const WexFoundation::PreferenceChange<Value>& change) const noexcept {
        std::size_t seed = std::hash<Value>{}(change.value);
        seed ^= static_cast<std::size_t>(change.origin) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
