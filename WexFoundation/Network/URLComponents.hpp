#pragma once

// A URL taken apart by the generic syntax (scheme ":" "//" authority, path,
// "?" query, "#" fragment), with its query read as name=value items. The
// settings application reads its deep links through it.
//
//   auto url = URLComponents::parse("wexlo://settings/device?id=A1&tab=battery");
//   std::string id = url->requiredQueryItem("id");   // "A1"
//   url->setQueryValue("tab", "general");

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexFoundation {

struct URLQueryItem {
    std::string name;
    // Absent for an item written without "=".
    std::optional<std::string> value;

    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

class URLComponents {
public:
    // Nothing when the text holds white space or control characters.
    static std::optional<URLComponents> parse(std::string_view url);

    std::optional<std::string> scheme;
    // As written (still percent-encoded).
    std::optional<std::string> authority;
    // As written (still percent-encoded); path() decodes it.
    std::string percentEncodedPath;
    // Decoded items; absent when the URL has no "?".
    std::optional<std::vector<URLQueryItem>> queryItems;
    std::optional<std::string> fragment;

    // The path with percent escapes decoded (invalid escapes stay as written).
    std::string path() const;
    // The authority without its user info ("user@") and port (":443"),
    // percent escapes decoded; an IPv6 literal keeps its brackets. Absent
    // when the URL has no authority; empty when the authority names no host.
    std::optional<std::string> host() const;
    // The URL again, query items percent-encoded.
    std::string string() const;

    // The value of the first item named exactly `name`; absent when there is
    // none or it has no value.
    std::optional<std::string> queryValue(std::string_view name) const;
    // Sets the value of the first item named `name` (an absent value leaves the
    // name without one), or adds the item after the others.
    void setQueryValue(std::string_view name, std::optional<std::string> value);
    // queryValue(name), or throws LodoFoundation::TextError: Missing required
    // query item "<name>".
    std::string requiredQueryItem(std::string_view name) const;
};

// The decoded path of a URL text; empty when it does not parse.
std::string safePath(std::string_view url);

// Percent escapes decoded; a "%" not followed by two hexadecimal digits stays.
std::string percentDecoded(std::string_view text);

} // namespace WexFoundation
