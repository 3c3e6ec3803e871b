#pragma once

// A named group of symbols with an icon and a localized title. Keyed form:
// "id", "iconName", "symbols" (the full symbol records, in display order), all
// written and all required.
//
// Titles are the texts of key "sfsymbols-category-" + id in the string table
// "Localizable-SFSymbols" of the foundation framework's bundle; a table is a
// text domain of its own in the bundle's catalogue folder. An id without a
// translation is its own title.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Symbols/WexSymbol.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexFoundation {

class Bundle;

struct WexSymbolCategory {
    std::string id;
    std::string iconName;
    std::vector<WexSymbol> symbols;

    static constexpr std::string_view locTableName = "Localizable-SFSymbols";
    static constexpr std::string_view localizedStringKeyPrefix = "sfsymbols-category-";

    // The title from locTableName of Bundle::wexFoundation().
    std::string title() const;
    // The title of `id` in `tableName` of `bundle` (none: the bundle's own
    // domain). Falls back to the id when the table cannot be opened (its
    // domain is bound to another folder in this process).
    static std::string localizedName(std::string_view id, std::optional<std::string_view> tableName,
                                     const Bundle& bundle);

    void encode(Coding::KeyedEncoder& encoder) const;
    static WexSymbolCategory decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const WexSymbolCategory&, const WexSymbolCategory&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::WexSymbolCategory> {
    std::size_t operator()(const WexFoundation::WexSymbolCategory& category) const noexcept;
};
