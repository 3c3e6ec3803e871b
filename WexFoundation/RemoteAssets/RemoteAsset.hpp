#pragma once

// What a downloadable, versioned asset offers its provider
// (RemoteAssetProvider): a record decoded from a property list by keyed
// decoding (static decode(Coding::KeyedDecoder&)), with the fields
//
//   std::int64_t version                          higher wins
//   LodoFoundation::SoftwareVersion minAppVersion  oldest application that may use it
//   LodoFoundation::SoftwareVersion minOSVersion   oldest platform level that may use it
//
// and, optionally, a field `std::vector<RemoteAssetAdditionalDownload>
// additionalDownloads` naming extra signed files to fetch with it. An asset
// without that field lists none (remoteAssetAdditionalDownloads()).

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "WexFoundation/RemoteAssets/RemoteAssetAdditionalDownload.hpp"

#include <concepts>
#include <cstdint>
#include <vector>

namespace WexFoundation {

template <class A>
concept RemoteAsset = std::copy_constructible<A> && requires(const A& asset, Coding::KeyedDecoder& decoder) {
    { asset.version } -> std::convertible_to<std::int64_t>;
    { asset.minAppVersion } -> std::convertible_to<LodoFoundation::SoftwareVersion>;
    { asset.minOSVersion } -> std::convertible_to<LodoFoundation::SoftwareVersion>;
    { A::decode(decoder) } -> std::same_as<A>;
};

// The asset's extra files; none unless it has the field.
template <RemoteAsset A>
std::vector<RemoteAssetAdditionalDownload> remoteAssetAdditionalDownloads(const A& asset) {
    if constexpr (requires { asset.additionalDownloads; }) {
        return asset.additionalDownloads;
    } else {
        return {};
    }
}

} // namespace WexFoundation
