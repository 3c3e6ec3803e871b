/*
 * Escapes a path byte by byte; "%" is escaped too, so "a%20b" becomes "a%2520b".
 */
#include "WexCore/DeviceAssets/URLPathEncoding.hpp"

#include <fmt/format.h>

#include <cctype>

namespace WexCore {

std::string percentEncodedURLPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // std::isalnum is undefined for negative values, which a plain char may hold.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

} // namespace WexCore
