#pragma once

// The settings form of an enumeration with raw values: the raw value itself
// (an integer or a string). A stored object of the other kind, or a raw value
// that names no case, reads as nothing, so the preference keeps its default
// (at construction) or its current value (a change from elsewhere).
//
//   template <> struct WexFoundation::SettingsKeyValue<PlatterPosition> : RawEnumSettingsValue<PlatterPosition> {};

#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Base.hpp"

#include <optional>
#include <string>
#include <type_traits>

namespace WexCore {

template <WexFoundation::RawValueEnum E>
struct RawEnumSettingsValue {
    static constexpr bool textual = std::is_same_v<WexFoundation::EnumRawType<E>, std::string_view>;

    static std::optional<WexFoundation::Value> representation(E value) {
        if constexpr (textual) {
            return WexFoundation::Value(std::string(WexFoundation::rawValue(value)));
        } else {
            return WexFoundation::Value(static_cast<std::int64_t>(WexFoundation::rawValue(value)));
        }
    }
    static std::optional<E> read(const WexFoundation::Value& stored) {
        if constexpr (textual) {
            const auto* text = stored.stringValue();
            return text ? WexFoundation::fromRawValue<E>(*text) : std::nullopt;
        } else {
            const auto raw = stored.integerValue();
            return raw ? WexFoundation::fromRawValue<E>(*raw) : std::nullopt;
        }
    }
};

} // namespace WexCore
