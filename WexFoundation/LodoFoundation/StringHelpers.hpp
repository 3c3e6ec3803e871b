#pragma once

// Text operations used in log and error texts and in naming. Characters are
// user-perceived characters (grapheme clusters), not bytes. None fails.

#include <fmt/core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace LodoFoundation {

// The text between two double quotes; nothing inside is escaped.
std::string quoted(std::string_view text);

// The text without the prefix (suffix) when it starts (ends) with it and is
// longer than it; otherwise the text unchanged.
std::string removingPrefix(std::string_view text, std::string_view prefix);
std::string removingSuffix(std::string_view text, std::string_view suffix);

// How many user-perceived characters (grapheme clusters) the text has.
std::size_t characterCount(std::string_view text);

// The text with the ASCII letters A to Z lowered (URL schemes and hosts);
// every other byte unchanged.
std::string asciiLowercased(std::string_view text);

// The first character in lower (upper) case, the rest unchanged.
std::string lowercasingFirstCharacter(std::string_view text);
std::string uppercasingFirstCharacter(std::string_view text);

// Consecutive pieces of `every` characters, the last one shorter when needed;
// no pieces for an empty text or a width below 1.
std::vector<std::string> split(std::string_view text, std::ptrdiff_t every);

// Orders texts as a file browser does: by the user's locale, ignoring letter
// case, with runs of digits compared by their numeric value ("File 2" before
// "File 10"). Negative, zero or positive as a is before, equal to or after b.
int localizedStandardCompare(std::string_view a, std::string_view b);

// The value's text form, or the fallback text when it is absent.
template <class T>
std::string optionalDescription(const std::optional<T>& value, std::string_view fallback) {
    return value ? fmt::format("{}", *value) : std::string(fallback);
}

// The text form of the value, or of the fallback value when it is absent.
template <class T>
    requires(!std::is_convertible_v<const T&, std::string_view>)
std::string optionalDescription(const std::optional<T>& value, const T& fallback) {
    return fmt::format("{}", value ? *value : fallback);
}

// The name itself when no element of `names` equals it; otherwise a numbered
// name after the highest number in use with the same stem ("Photo 1", in use
// with "Photo 2", gives "Photo 3" with separator " "). The stem is the first
// run of non-digits, the number the digits right after it. Equality follows
// the user's locale (case-insensitive unless `caseSensitive`); stems always
// compare case-insensitively.
std::string disambiguatedSequentially(std::string_view name, const std::vector<std::string>& names,
                                      bool caseSensitive,
                                      std::optional<std::string_view> separator = std::nullopt);

} // namespace LodoFoundation
