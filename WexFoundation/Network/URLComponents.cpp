/*
 * Splits a URL into parts, gives access to its query items and joins the parts again. parse() cuts
 * from the outside in: fragment, query, scheme, authority, and what remains is the path. Query
 * items are stored decoded and encoded again by string(), while the other parts are kept as
 * written and decoded on request by path() and host(). A URL that is joined again can therefore
 * spell its query differently.
 */
#include "WexFoundation/Network/URLComponents.hpp"

#include "WexBase/Hex.hpp"
#include "WexBase/PercentEncoding.hpp"

#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace WexFoundation {

namespace {

// The byte written as two hexadecimal digits at the start of text, if any.
std::optional<char> hexByte(std::string_view text) {
    unsigned value = 0;
    if (text.size() < 2) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + 2, value, 16);
    // from_chars stops at the first character that is no digit, so "4g" would pass as 4 without
    // the check of end.
    if (error != std::errc() || end != text.data() + 2) return std::nullopt;
    return static_cast<char>(value);
}

} // namespace

// An escape that is not complete stays as it is, so "100%" is unchanged. The text is decoded in
// one pass: "%2541" gives "%41", not "A".
std::string percentDecoded(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = text[i] == '%' ? hexByte(text.substr(i + 1)) : std::nullopt;
        if (byte) {
            result += *byte;
            // Skips the two digits; the loop itself steps over the percent sign.
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

std::optional<URLComponents> URLComponents::parse(std::string_view url) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and be refused
    // as control characters.
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
        return std::nullopt;
    }
    URLComponents components;
    // The fragment goes first, because a "?" after the "#" belongs to it. Taking the query next
    // keeps its ":" and "/" away from the scheme and authority.
    if (const auto hash = url.find('#'); hash != std::string_view::npos) {
        components.fragment = std::string(url.substr(hash + 1));
        url = url.substr(0, hash);
    }
    if (const auto question = url.find('?'); question != std::string_view::npos) {
        std::vector<URLQueryItem> items;
        std::string_view query = url.substr(question + 1);
        url = url.substr(0, question);
        // "a&b=" gives a without a value and b with an empty one. A bare "?" gives an empty list,
        // which string() writes back as "?".
        while (!query.empty()) {
            const auto ampersand = query.find('&');
            const std::string_view item = query.substr(0, ampersand);
            const auto equals = item.find('=');
            items.push_back({percentDecoded(item.substr(0, equals)),
                             equals == std::string_view::npos
                                 ? std::nullopt
                                 : std::optional<std::string>(percentDecoded(item.substr(equals + 1)))});
            query = ampersand == std::string_view::npos ? std::string_view() : query.substr(ampersand + 1);
        }
        components.queryItems = std::move(items);
    }
    // A scheme is letters, digits, "+", "-" and "." before the first ":",
    // starting with a letter, and ends before any "/".
    if (const auto colon = url.find(':'); colon != std::string_view::npos && colon > 0 &&
                                          std::isalpha(static_cast<unsigned char>(url[0])) &&
                                          url.substr(0, colon).find_first_not_of(
                                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
                                              std::string_view::npos) {
        components.scheme = std::string(url.substr(0, colon));
        url = url.substr(colon + 1);
    }
    if (url.starts_with("//")) {
        const auto slash = url.find('/', 2);
        // In "//host/x" the slash is at 6, so four characters are taken; without a slash the rest
        // is the authority and the path is empty.
        components.authority = std::string(url.substr(2, slash == std::string_view::npos ? slash : slash - 2));
        url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    }
    components.percentEncodedPath = std::string(url);
    return components;
}

std::string URLComponents::path() const { return percentDecoded(percentEncodedPath); }

std::optional<std::string> URLComponents::host() const {
    if (!authority) return std::nullopt;
    std::string_view host = *authority;
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
    // An IPv6 address contains colons, so brackets are handled before the port: "[::1]:80" gives
    // "[::1]", and "user@host:80" gives "host".
    if (host.starts_with('[')) {
        if (const auto close = host.find(']'); close != std::string_view::npos) host = host.substr(0, close + 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    return percentDecoded(host);
}

std::string URLComponents::string() const {
    std::string result;
    if (scheme) result += *scheme + ":";
    if (authority) result += "//" + *authority;
    result += percentEncodedPath;
    if (queryItems) {
        result += '?';
        for (std::size_t i = 0; i < queryItems->size(); ++i) {
            const auto& item = (*queryItems)[i];
            if (i > 0) result += '&';
            result += WexBase::percentEncoded(item.name, WexBase::PercentEncoding::queryItem);
            if (item.value) result += "=" + WexBase::percentEncoded(*item.value, WexBase::PercentEncoding::queryItem);
        }
    }
    if (fragment) result += "#" + *fragment;
    return result;
}

std::optional<std::string> URLComponents::queryValue(std::string_view name) const {
    if (!queryItems) return std::nullopt;
    const auto found = std::find_if(queryItems->begin(), queryItems->end(),
                                    [&](const URLQueryItem& item) { return item.name == name; });
    // No value comes back both for a missing item and for one without "=". Of several items with
    // the same name, the first counts.
    return found == queryItems->end() ? std::nullopt : found->value;
}

// Changes the first item of that name or appends a new one. Passing no value keeps the item and
// writes it without "=".
void URLComponents::setQueryValue(std::string_view name, std::optional<std::string> value) {
    if (!queryItems) queryItems.emplace();
    const auto found = std::find_if(queryItems->begin(), queryItems->end(),
                                    [&](const URLQueryItem& item) { return item.name == name; });
    if (found != queryItems->end()) {
        found->value = std::move(value);
    } else {
        queryItems->push_back({std::string(name), std::move(value)});
    }
}

std::string URLComponents::requiredQueryItem(std::string_view name) const {
    // An item without a value counts as missing, but an empty value is accepted.
    if (auto value = queryValue(name)) return *value;
    throw LodoFoundation::TextError("Missing required query item " + LodoFoundation::quoted(name) + ".");
}

// Returns the decoded path alone, without host, query or fragment, and an empty string when the
// URL cannot be parsed.
std::string safePath(std::string_view url) {
    const auto components = URLComponents::parse(url);
    return components ? components->path() : std::string();
}

} // namespace WexFoundation
