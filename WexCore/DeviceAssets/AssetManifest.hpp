#pragma once

// The device-artwork catalogue ("com_dovez_MobileAsset_SharingDeviceAssets",
// a property list with the extension "xml"): a top-level dictionary whose
// "Assets" list holds the entries. A remote asset of its own provider.
//
// Reading throws when the catalogue itself is unreadable (no dictionary, no
// "Assets" list); an entry that breaks a rule is dropped without a trace.
//
// Every catalogue reads as version 0 with minimum versions 0.0.0 (the file
// has no other key), so the provider treats a downloaded copy and the
// built-in one as equals and prefers the downloaded one.
//
//   const auto catalogue = Coding::fromPropertyList<AssetManifest>(bytes);
//   const auto entry = catalogue.asset(query);   // best fit, or nothing

#include "WexCore/DeviceAssets/AssetQuery.hpp"
#include "WexCore/DeviceAssets/SharingDeviceAsset.hpp"

#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace WexCore {

class AssetManifest {
public:
    std::int64_t version = 0;
    LodoFoundation::SoftwareVersion minAppVersion{};
    LodoFoundation::SoftwareVersion minOSVersion{};

    AssetManifest() = default;
    explicit AssetManifest(std::vector<SharingDeviceAsset> assets);

    // The entries that decoded, in file order.
    const std::vector<SharingDeviceAsset>& assets() const { return assets_; }

    // The first fitting entry of the highest format generation the query
    // accepts; among entries of one generation the earliest in the file. An
    // entry fits when its generation is not above the query's, its product
    // type equals the query's, or the query's followed by "-v2", in any letter
    // case, and colour, engagement flag and each optional the query names
    // are equal. isLegacy and variantName take no part.
    std::optional<SharingDeviceAsset> asset(const AssetQuery& query) const;

    static AssetManifest decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const AssetManifest& a, const AssetManifest& b) {
        return a.version == b.version && a.minAppVersion == b.minAppVersion && a.minOSVersion == b.minOSVersion &&
               a.assets_ == b.assets_;
    }

private:
    std::vector<SharingDeviceAsset> assets_;
    // The entries by generation, highest first, file order among equals:
    // sorted once here, so each lookup is one scan.
    std::vector<SharingDeviceAsset> matchOrder_;
};

} // namespace WexCore

// Read only: decoding without an encoding.
template <>
struct WexFoundation::Coding::Codable<WexCore::AssetManifest> {
    static WexCore::AssetManifest decode(const Decoder& decoder);
};

template <>
struct std::hash<WexCore::AssetManifest> {
    std::size_t operator()(const WexCore::AssetManifest& manifest) const noexcept;
};
