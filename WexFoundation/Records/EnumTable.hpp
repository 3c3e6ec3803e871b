#pragma once

// One table per enumeration gives its raw values, case names and full list of
// cases, so that rawValue(), fromRawValue(), caseName() and the keyed coding
// of every enumeration come from the same place.
//
//   enum class Distance { unknown, immediate, near, far };
//   template <> struct EnumTraits<Distance> {
//       static constexpr std::string_view typeName = "Distance";
//       static constexpr EnumCase<Distance> cases[] = {
//           {Distance::unknown, 0, "unknown"}, {Distance::immediate, 10, "immediate"}, ...};
//   };
//
// The raw type is std::int64_t (integer raw values) or std::string_view (text
// raw values). An enumeration without raw values lists EnumNameCase entries
// (value and case name only); it is coded as a one-key record named after the
// case. rawValue(), caseName() and allCases() are found by argument-dependent
// lookup; fromRawValue<E>() and fromCaseName<E>() take the type explicitly.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>

namespace WexFoundation {

template <class E>
struct EnumTraits;

template <class E, class Raw = std::int64_t>
struct EnumCase {
    E value;
    Raw raw;
    std::string_view name;
};

template <class E>
struct EnumNameCase {
    E value;
    std::string_view name;
};

template <class E>
concept TabledEnum = requires { EnumTraits<E>::cases; };

template <class E>
concept RawValueEnum = TabledEnum<E> && requires { EnumTraits<E>::cases[0].raw; };

template <class E>
concept CaseNameEnum = TabledEnum<E> && !RawValueEnum<E>;

template <RawValueEnum E>
using EnumRawType = std::remove_cvref_t<decltype(EnumTraits<E>::cases[0].raw)>;

template <TabledEnum E>
constexpr std::string_view enumTypeName() {
    return EnumTraits<E>::typeName;
}

template <RawValueEnum E>
constexpr EnumRawType<E> rawValue(E value) {
    for (const auto& entry : EnumTraits<E>::cases) {
        if (entry.value == value) return entry.raw;
    }
    return EnumTraits<E>::cases[0].raw;
}

template <RawValueEnum E>
constexpr std::optional<E> fromRawValue(EnumRawType<E> raw) {
    for (const auto& entry : EnumTraits<E>::cases) {
        if (entry.raw == raw) return entry.value;
    }
    return std::nullopt;
}

template <TabledEnum E>
constexpr std::string_view caseName(E value) {
    for (const auto& entry : EnumTraits<E>::cases) {
        if (entry.value == value) return entry.name;
    }
    return {};
}

template <TabledEnum E>
constexpr std::optional<E> fromCaseName(std::string_view name) {
    for (const auto& entry : EnumTraits<E>::cases) {
        if (entry.name == name) return entry.value;
    }
    return std::nullopt;
}

// Every case in declaration order.
template <TabledEnum E>
constexpr auto allCases() {
    constexpr std::size_t count = std::size(EnumTraits<E>::cases);
    std::array<E, count> values{};
    for (std::size_t i = 0; i < count; ++i) values[i] = EnumTraits<E>::cases[i].value;
    return values;
}

} // namespace WexFoundation
