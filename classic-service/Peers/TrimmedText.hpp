#pragma once

// Text without leading and trailing white space and line breaks; the test of
// a missing name across the service's records.

#include <string_view>

namespace ClassicPeerAgent {

inline std::string_view trimmedText(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace ClassicPeerAgent
