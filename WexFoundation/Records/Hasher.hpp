#pragma once

// Feeds the fields of a record into one hash, in field order, the way the
// records' hashing rules are stated ("combines the fields in declaration
// order"). Absent optionals feed a marker that differs from any present value;
// lists feed their length and elements; 0.0 and -0.0 hash alike, and so do
// dates at those two instants. Records with a field table hash through it
// (Coding::hashFields); a record coded by hand combines its fields itself:
//
//   std::size_t operator()(const Battery::TimeRemaining& time) const noexcept {
//       Hasher hasher;
//       std::visit([&](const auto& value) { hasher.combine(time.value().index(), value.minutes); }, time.value());
//       return hasher.finalize();
//   }

#include "WexBase/Date.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace WexFoundation {

class Hasher {
public:
    template <class... T>
    void combine(const T&... values) {
        (combineOne(values), ...);
    }

    std::size_t finalize() const { return seed_; }

private:
    void mix(std::size_t value) { seed_ ^= value + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2); }

    template <class T>
    void combineOne(const T& value) {
        if constexpr (std::is_enum_v<T>) {
            mix(std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value)));
        } else if constexpr (std::is_floating_point_v<T>) {
            mix(value == 0 ? 0 : std::hash<T>{}(value));
        } else {
            mix(std::hash<T>{}(value));
        }
    }

    void combineOne(const WexBase::Date& date) { combineOne(date.secondsSinceReferenceDate); }

    template <class T>
    void combineOne(const std::optional<T>& value) {
        mix(value ? 1 : 0);
        if (value) combineOne(*value);
    }

    template <class T>
    void combineOne(const std::vector<T>& values) {
        mix(values.size());
        for (const auto& value : values) combineOne(value);
    }

    template <class T>
    void combineOne(const std::set<T>& values) {
        mix(values.size());
        for (const auto& value : values) combineOne(value);
    }

    template <class K, class V>
    void combineOne(const std::map<K, V>& values) {
        mix(values.size());
        for (const auto& [key, value] : values) {
            combineOne(key);
            combineOne(value);
        }
    }

    std::size_t seed_ = 0;
};

} // namespace WexFoundation
