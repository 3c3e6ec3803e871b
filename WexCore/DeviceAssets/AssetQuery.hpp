#pragma once

// What the asset manager asks the catalogue for: the entry of a product type
// and colour, of a format generation up to compatibilityVersion, ordinary or
// engagement artwork. An absent optional field accepts any entry.
// AssetManifest::asset(matching:) answers it.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace WexCore {

struct AssetQuery {
    // The highest format generation the asker accepts.
    std::int64_t compatibilityVersion = 0;
    std::string model{};
    std::int64_t color = 0;
    std::optional<std::int64_t> coverGlassColor{};
    std::optional<std::int64_t> housingColor{};
    bool isForEngagement = false;
    std::optional<bool> shouldPrefetch{};

    // The record's form in log lines: "AssetQuery(compatibilityVersion: 2,
    // model: \"X9\", color: 1, coverGlassColor: nil, ...)".
    std::string description() const;

    // Keyed by the field names; the optionals written only when present.
    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static AssetQuery decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const AssetQuery&, const AssetQuery&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::AssetQuery> {
    std::size_t operator()(const WexCore::AssetQuery& query) const noexcept;
};
