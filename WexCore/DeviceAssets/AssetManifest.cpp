/*
 * Decodes a catalogue of device artwork and finds the entry that best fits a query. The
 * constructor keeps the entries as given and also a copy sorted by falling compatibility version.
 * asset() walks that copy and returns the first entry that passes its filters, so the sort order
 * decides which of several fitting entries wins.
 */
#include "WexCore/DeviceAssets/AssetManifest.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/RemoteAssets/RemoteAsset.hpp"

#include <algorithm>
#include <string_view>

namespace WexCore {

static_assert(WexFoundation::RemoteAsset<AssetManifest>);

namespace {

// Folds ASCII letters only, independent of the locale.
char assetModelLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the first argument is folded, so the second must already be lower case. The size test comes
// first because std::equal does not check the end of the second range.
bool assetModelEqual(std::string_view a, std::string_view lowered) {
    return a.size() == lowered.size() &&
           std::equal(a.begin(), a.end(), lowered.begin(), [](char x, char y) { return assetModelLower(x) == y; });
}

// The entry's product type is the query's, or the query's with "-v2", in any letter case.
bool assetModelFits(std::string_view entry, std::string_view loweredQuery) {
    if (assetModelEqual(entry, loweredQuery)) return true;
    // Query "x9" accepts "X9-V2": 5 == 2 + 3, then "X9" and "-V2" match. It does not work in
    // reverse: query "x9-v2" rejects entry "X9".
    return entry.size() == loweredQuery.size() + 3 &&
           assetModelEqual(entry.substr(0, loweredQuery.size()), loweredQuery) &&
           assetModelEqual(entry.substr(loweredQuery.size()), "-v2");
}

template <class T>
bool assetColorFits(const std::optional<T>& wanted, const std::optional<T>& entry) {
    // An unset wish accepts any entry; a set one rejects entries without a colour.
    return !wanted || (entry && *entry == *wanted);
}

} // namespace

AssetManifest::AssetManifest(std::vector<SharingDeviceAsset> assets)
    : assets_(std::move(assets)), matchOrder_(assets_) {
    // Versions 1, 3, 2 become 3, 2, 1; equal versions keep their catalogue order.
    std::stable_sort(matchOrder_.begin(), matchOrder_.end(),
                     [](const auto& a, const auto& b) { return a.compatibilityVersion > b.compatibilityVersion; });
}

std::optional<SharingDeviceAsset> AssetManifest::asset(const AssetQuery& query) const {
    std::string loweredModel = query.model;
    std::transform(loweredModel.begin(), loweredModel.end(), loweredModel.begin(), assetModelLower);
    for (const SharingDeviceAsset& entry : matchOrder_) {
        // With entries 3, 2, 1 and query version 2, entry 3 is skipped and 2 is tried first.
        if (entry.compatibilityVersion > query.compatibilityVersion) continue;
        if (!assetModelFits(entry.model, loweredModel)) continue;
        if (entry.color != query.color || entry.isForEngagement != query.isForEngagement) continue;
        if (query.shouldPrefetch && *query.shouldPrefetch != entry.shouldPrefetch) continue;
        if (!assetColorFits(query.coverGlassColor, entry.coverGlassColor)) continue;
        if (!assetColorFits(query.housingColor, entry.housingColor)) continue;
        return entry;
    }
    return std::nullopt;
}

AssetManifest AssetManifest::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    // A missing "Assets" or one that is no list makes the catalogue unreadable.
    const auto elements = decoder.decode<std::vector<WexBase::Value>>("Assets");
    std::vector<SharingDeviceAsset> assets;
    assets.reserve(elements.size());
    for (const auto& element : elements) {
        try {
            assets.push_back(WexFoundation::Coding::fromValue<SharingDeviceAsset>(element));
        } catch (const WexFoundation::Coding::DecodingError&) {
            // A bad entry is dropped; the rest of the catalogue stands.
        }
    }
    return AssetManifest(std::move(assets));
}

} // namespace WexCore

WexCore::AssetManifest WexFoundation::Coding::Codable<WexCore::AssetManifest>::decode(const Decoder& decoder) {
    KeyedDecoder keyed = decoder.keyed();
    return WexCore::AssetManifest::decode(keyed);
}

std::size_t std::hash<WexCore::AssetManifest>::operator()(const WexCore::AssetManifest& manifest) const noexcept {
    WexFoundation::Hasher hasher;
    // Equal manifests must hash alike, so each field combined here has to count in equality too.
    hasher.combine(manifest.version, manifest.minAppVersion, manifest.minOSVersion, manifest.assets());
    return hasher.finalize();
}
