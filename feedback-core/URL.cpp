/*
 * Checks, builds, reads and codes absolute URLs held as plain text. fileURL() and filePath() are
 * inverses for absolute paths without NUL bytes, and decode() admits only text that passes
 * isAbsolute().
 */
#include "feedback-core/URL.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

#include <algorithm>
#include <cctype>

namespace TellkitCore {

bool URL::isAbsolute(std::string_view text) {
    const auto colon = text.find(':');
    // Something must stand on both sides of the first colon: "https:" and ":x" fail, while "a:b"
    // passes.
    if (colon == 0 || colon == std::string_view::npos || colon + 1 == text.size()) return false;
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(text[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    // Spaces and control characters are refused anywhere in the text. The unsigned cast matters:
    // where char is signed, bytes above 0x7F would be negative and wrongly count as control
    // characters.
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

URL URL::fileURL(std::string_view absolutePath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "file://";
    for (const char c : absolutePath) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            text += c;
        } else {
            // Works byte by byte, so a space becomes "%20" and the two UTF-8 bytes of "é" become
            // "%C3%A9".
            text += '%';
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        }
    }
    return URL{std::move(text)};
}

std::optional<std::string> URL::filePath() const {
    constexpr std::string_view kScheme = "file://";
    std::string_view rest = absoluteString;
    if (rest.size() < kScheme.size() ||
        !std::equal(kScheme.begin(), kScheme.end(), rest.begin(), [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
        return std::nullopt;
    }
    rest.remove_prefix(kScheme.size());
    // Removes the host but leaves its slash, so "localhost/a" becomes "/a". With any other host
    // the next check finds no leading slash and gives none.
    if (rest.starts_with("localhost/")) rest.remove_prefix(std::string_view("localhost").size());
    if (!rest.starts_with('/')) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A bare "?" or "#" ends the path; those belonging to a file name arrive escaped and are
        // decoded below.
        if (rest[i] == '?' || rest[i] == '#') break;
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both hex digits must exist and be valid, so "%4" at the end or "%zz" fails the whole
        // URL.
        if (i + 2 >= rest.size() || digit(rest[i + 1]) < 0 || digit(rest[i + 2]) < 0) return std::nullopt;
        const char decoded = static_cast<char>(digit(rest[i + 1]) * 16 + digit(rest[i + 2]));
        // A NUL would cut the path short when it reaches the system.
        if (decoded == '\0') return std::nullopt;
        path += decoded;
        // Moves to the second digit; the loop's own step then passes it.
        i += 2;
    }
    return path;
}

void URL::encode(WexFoundation::Coding::Encoder& encoder) const { encoder.encodeString(absoluteString); }

URL URL::decode(WexFoundation::Coding::Decoder& decoder) {
    std::string text = decoder.decodeString();
    // Checking before construction matters because URL is a plain struct that accepts any text.
    if (!isAbsolute(text)) decoder.throwDataCorrupted("Invalid URL string.");
    return URL{std::move(text)};
}

} // namespace TellkitCore
