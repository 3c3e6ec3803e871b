#pragma once

// How a symbols database file is encoded; raw values "json", "pretty-json",
// "plist" (XML property list), "bplist" (binary property list).
// WexSymbolsDatabase::Format names the same type. On reading, the two JSON
// formats are interchangeable, and so are the two property-list formats.

#include "WexFoundation/Records/EnumTable.hpp"

#include <functional>
#include <string_view>

namespace WexFoundation {

enum class WexSymbolsDatabaseFormat { json, prettyJSON, plist, bplist };

template <>
struct EnumTraits<WexSymbolsDatabaseFormat> {
    using F = WexSymbolsDatabaseFormat;
    static constexpr std::string_view typeName = "WexSymbolsDatabase.Format";
    static constexpr EnumCase<F, std::string_view> cases[] = {
        {F::json, "json", "json"},
        {F::prettyJSON, "pretty-json", "prettyJSON"},
        {F::plist, "plist", "plist"},
        {F::bplist, "bplist", "bplist"},
    };
};

} // namespace WexFoundation

// Hashes as its raw value text.
template <>
struct std::hash<WexFoundation::WexSymbolsDatabaseFormat> {
    std::size_t operator()(WexFoundation::WexSymbolsDatabaseFormat format) const noexcept {
        return std::hash<std::string_view>{}(WexFoundation::rawValue(format));
    }
};
