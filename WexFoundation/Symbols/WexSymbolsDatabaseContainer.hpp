#pragma once

// What a symbols database file holds: keys "version" (written as 1, read but
// never checked) and "categories" (every category with its full symbol
// records), both required. WexSymbolsDatabase::Container names the same type.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Symbols/WexSymbolCategory.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace WexFoundation {

struct WexSymbolsDatabaseContainer {
    std::int64_t version = 1;
    std::vector<WexSymbolCategory> categories;

    void encode(Coding::KeyedEncoder& encoder) const;
    static WexSymbolsDatabaseContainer decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const WexSymbolsDatabaseContainer&, const WexSymbolsDatabaseContainer&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::WexSymbolsDatabaseContainer> {
    std::size_t operator()(const WexFoundation::WexSymbolsDatabaseContainer& container) const noexcept;
};
