#pragma once

// A record field that takes a fixed default when its key is missing or null,
// so one missing field does not make the whole record unreadable. A present
// but malformed value still fails the record. Written like the plain field
// (the default too), so a wrapped field looks the same in a file.
//
//   struct Properties {
//       DecodableDefault::Wrapper<DecodableDefault::Sources::False> hasCase;
//       DecodableDefault::Wrapper<DecodableDefault::Sources::EmptyPlaceholder<std::int64_t>> colorCodeSize; // 8
//   };
//   ... d.decode<decltype(hasCase)>("hasCase") ...

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Coding/ProvidesEmptyPlaceholder.hpp"

#include <concepts>
#include <cstddef>
#include <functional>
#include <string>

namespace WexFoundation::DecodableDefault {

// A source names the wrapped type (Value) and its default (defaultValue()).
template <class S>
concept DecodableDefaultSource = requires {
    typename S::Value;
    { S::defaultValue() } -> std::convertible_to<typename S::Value>;
};

template <DecodableDefaultSource Source>
struct Wrapper {
    using Value = typename Source::Value;

    Value wrappedValue = Source::defaultValue();

    friend bool operator==(const Wrapper&, const Wrapper&) = default;
};

namespace Sources {

struct True {
    using Value = bool;
    static bool defaultValue() { return true; }
};
struct False {
    using Value = bool;
    static bool defaultValue() { return false; }
};
struct EmptyString {
    using Value = std::string;
    static std::string defaultValue() { return {}; }
};
struct Dovez {
    using Value = std::string;
    static std::string defaultValue() { return "Dovez"; }
};
// Any list type.
template <class T>
struct EmptyList {
    using Value = T;
    static T defaultValue() { return T{}; }
};
// Any map type.
template <class T>
struct EmptyMap {
    using Value = T;
    static T defaultValue() { return T{}; }
};
template <HasEmptyPlaceholder T>
struct EmptyPlaceholder {
    using Value = T;
    static T defaultValue() { return ProvidesEmptyPlaceholder<T>::emptyPlaceholder(); }
};
template <std::integral T>
struct Zero {
    using Value = T;
    static T defaultValue() { return 0; }
};

} // namespace Sources

} // namespace WexFoundation::DecodableDefault

namespace WexFoundation::Coding {

template <class Source>
struct Codable<DecodableDefault::Wrapper<Source>> {
    using Wrapped = typename Source::Value;
    static void encode(Encoder& encoder, const DecodableDefault::Wrapper<Source>& value) {
        Codable<Wrapped>::encode(encoder, value.wrappedValue);
    }
    static DecodableDefault::Wrapper<Source> decode(const Decoder& decoder) {
        return {Codable<Wrapped>::decode(decoder)};
    }
    // What a record field gets when its key is missing or null.
    static DecodableDefault::Wrapper<Source> missingValue() { return {}; }
};

} // namespace WexFoundation::Coding

template <class Source>
struct std::hash<WexFoundation::DecodableDefault::Wrapper<Source>> {
    std::size_t operator()(const WexFoundation::DecodableDefault::Wrapper<Source>& value) const noexcept {
        return std::hash<typename Source::Value>{}(value.wrappedValue);
    }
};
