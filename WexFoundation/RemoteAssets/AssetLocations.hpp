#pragma once

// The folders of remote assets, below the user's application-support folder
// (platform::paths, which WEXLO_HOME moves):
//
//   assetCacheURL()                      <application support>/Assets
//   stagedAssetsURL()                    <application support>/Assets/.staged
//   scaledAssetCacheURL()                <application support>/ScaledAssets
//   widgetArtworkCacheURL()              <application support>/WidgetArtworkCache
//   widgetContentItemArtworkCacheURL()   <application support>/WidgetArtworkCache-ContentItem
//   legacyAssetCacheURL()                <caches>/<vendor prefix>.WexCore/Assets
//
// Each is worked out once per process, on first use, and then kept; all but
// the legacy folder (where earlier versions kept assets; only named) are
// created then, with their parents. A folder deleted later is not made again
// by its property: the asset cache monitor does that through
// createRootCachesDirectoryIfNeeded(). A folder that cannot be created is
// logged at fault level (category "URL+AssetCache") and its path is used all
// the same. Safe from any thread.

#include <filesystem>
#include <string_view>

namespace WexFoundation {

struct AssetLocations {
    using Path = std::filesystem::path;

    static constexpr std::string_view assetCacheFolderName = "Assets";
    static constexpr std::string_view stagedAssetsFolderName = ".staged";

    static const Path& assetCacheURL();
    static const Path& stagedAssetsURL();
    static const Path& scaledAssetCacheURL();
    static const Path& widgetArtworkCacheURL();
    static const Path& widgetContentItemArtworkCacheURL();
    static const Path& legacyAssetCacheURL();

    // Creates `folder` with its missing parents when nothing exists at its
    // path; a failure is logged, not reported.
    static void createRootCachesDirectoryIfNeeded(const Path& folder);

    // Forgets the folders worked out so far, so that the next use works them
    // out (and creates them) again under the environment of that moment.
    static void resetForTesting();
};

} // namespace WexFoundation
