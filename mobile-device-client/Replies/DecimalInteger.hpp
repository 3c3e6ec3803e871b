#pragma once

// Decimal integers in text as replies and event lines carry them: an optional
// "+" or "-", then one or more digits 0-9, nothing else (no spaces, no radix
// prefix), within T's range. A minus sign before an unsigned zero is accepted.

#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>

namespace WexIMDClient {

template <class T>
std::optional<T> parseDecimalInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // from_chars takes a minus sign (for signed types) but never a plus.
    const std::string_view parsed = negative && std::is_signed_v<T> ? text : digits;
    T value = 0;
    const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (error != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
    if (!std::is_signed_v<T> && negative && value != 0) return std::nullopt;
    return value;
}

} // namespace WexIMDClient
