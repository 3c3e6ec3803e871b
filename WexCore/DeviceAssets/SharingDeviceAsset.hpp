#pragma once

// One entry of the device-artwork catalogue: the archive of one product type
// and colour (and, where they matter, cover-glass colour, housing colour and
// the engagement variant) with its download address.
//
// Entries are read tolerantly, key by key (colours as integers or decimal
// text, flags as booleans or "YES" text); an entry that breaks a rule fails
// with a DecodingError, which the catalogue turns into a dropped entry.
// Catalogue text later becomes a folder name and a download address, so an
// entry also fails when its product type is not [A-Za-z0-9,._+-]+ (or is "."
// or ".."), or when its base address is not https (http is let through for
// 127.0.0.1 only, which tests serve).

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace WexCore {

struct SharingDeviceAsset {
    // The artwork-format generation this system asks for.
    static constexpr std::int64_t transparentAssetVersion = 2;

    std::int64_t compatibilityVersion = 0;
    // The product type ("ProductType").
    std::string model;
    // The colour code ("CL"); 0 when the entry names none.
    std::int64_t color = 0;
    std::optional<std::int64_t> coverGlassColor;
    std::optional<std::int64_t> housingColor;
    // "H264"; carried along, never matched on.
    bool isLegacy = false;
    bool isForEngagement = false;
    // "__RequiredByOS": fetched ahead of need.
    bool shouldPrefetch = false;
    std::optional<std::string> variantName;
    // Base address, one "/", relative path; on the staging host when staging is in use.
    std::string url;

    // "<model>-<color>-<compatibilityVersion>"; entries that differ only in
    // the other fields share it.
    std::string id() const;
    // "<model> (color=<color>, version=<compatibilityVersion>, variantName=<variantName or nothing>)".
    std::string debugDescription() const;

    // Written with the catalogue's keys: absent optionals as null, the
    // address split at its last path component into "__BaseURL" and
    // "__RelativePath".
    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static SharingDeviceAsset decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const SharingDeviceAsset&, const SharingDeviceAsset&) = default;
};

// A product type that is safe as a folder name: [A-Za-z0-9,._+-]+, not "." or "..".
bool isSafeAssetModel(const std::string& model);

} // namespace WexCore

template <>
struct std::hash<WexCore::SharingDeviceAsset> {
    std::size_t operator()(const WexCore::SharingDeviceAsset& asset) const noexcept;
};
