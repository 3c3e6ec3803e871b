#pragma once

// Enumerations the intents layer shows to the user: each case has a raw text
// value and a display title. A type opts in with a specialisation of
// AppEnumTraits that lists its cases in declaration order.
//
// GUARANTEES
// - allCases<E>() is the table's order; fromRawValue<E>() accepts exactly one
//   of the table's raw texts (case-sensitive) and nothing else.
//
//   template <> struct platform::intents::AppEnumTraits<Style> {
//       static constexpr std::string_view typeDisplayName = "Background";
//       static constexpr AppEnumCase<Style> cases[] = {{Style::artwork, "artwork", "Artwork Colors"}};
//   };
//   auto style = platform::intents::fromRawValue<Style>("artwork");

#include <optional>
#include <string_view>
#include <vector>

namespace platform::intents {

template <class E>
struct AppEnumCase {
    E value;
    std::string_view rawValue;
    std::string_view title;
};

template <class E>
struct AppEnumTraits;

template <class E>
std::vector<E> allCases() {
    std::vector<E> result;
    for (const auto& entry : AppEnumTraits<E>::cases) result.push_back(entry.value);
    return result;
}

template <class E>
const AppEnumCase<E>& appEnumCase(E value) {
    for (const auto& entry : AppEnumTraits<E>::cases) {
        if (entry.value == value) return entry;
    }
    return AppEnumTraits<E>::cases[0];
}

template <class E>
std::string_view rawValue(E value) {
    return appEnumCase(value).rawValue;
}

template <class E>
std::string_view caseDisplayTitle(E value) {
    return appEnumCase(value).title;
}

template <class E>
std::optional<E> fromRawValue(std::string_view raw) {
    for (const auto& entry : AppEnumTraits<E>::cases) {
        if (entry.rawValue == raw) return entry.value;
    }
    return std::nullopt;
}

template <class E>
constexpr std::string_view typeDisplayName() {
    return AppEnumTraits<E>::typeDisplayName;
}

} // namespace platform::intents
