#pragma once

// Percent-encoding (RFC 3986), the one encoder of URL parts, file URIs and
// trash entries: the unreserved characters stay, so do the ones a part may
// hold as they are, and every other byte becomes %XX with upper-case digits.
//
//   WexBase::percentEncoded("a b/c");                                 // "a%20b%2Fc"
//   WexBase::percentEncoded("a b/c", WexBase::PercentEncoding::path); // "a%20b/c"

#include "WexBase/Hex.hpp"

#include <string>
#include <string_view>

namespace WexBase {

namespace PercentEncoding {
// What each part keeps besides the unreserved characters.
inline constexpr std::string_view none = "";
// A file path: its separators.
inline constexpr std::string_view filePath = "/";
// A URL path: its sub-delimiters, ':', '@' and the separators.
inline constexpr std::string_view path = "!$&'()*+,;=:@/";
// A query item's name or value: what RFC 3986 allows there, less the
// '&', '=' and '+' that would split or change the item.
inline constexpr std::string_view queryItem = "!$'()*,;:@/?";
} // namespace PercentEncoding

constexpr bool isUnreservedURLCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
           c == '~';
}

inline std::string percentEncoded(std::string_view text, std::string_view alsoKept = PercentEncoding::none) {
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        if (isUnreservedURLCharacter(c) || (c != '\0' && alsoKept.find(c) != std::string_view::npos)) {
            encoded += c;
        } else {
            encoded += '%';
            appendHexByte(encoded, static_cast<unsigned char>(c), HexLetters::upper);
        }
    }
    return encoded;
}

} // namespace WexBase
