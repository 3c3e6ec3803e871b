#include "WexFoundation/RemoteAssets/AssetLocations.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexFoundation/RemoteAssets/AssetServer.hpp"
#include "platform/log/Logger.hpp"
#include "platform/paths/Paths.hpp"

#include <array>
#include <list>
#include <optional>

namespace WexFoundation {

namespace {

enum AssetFolder : std::size_t { assets, staged, scaled, widget, widgetContentItem, legacy, folderCount };

struct AssetFolderCache {
    WexBase::UnfairLock lock;
    std::array<const std::filesystem::path*, folderCount> paths WEX_GUARDED_BY(lock){};
    // Every path handed out, kept so that references stay valid across
    // resetForTesting().
    std::list<std::filesystem::path> kept WEX_GUARDED_BY(lock);
};

AssetFolderCache& assetFolderCache() {
    static auto* const cache = new AssetFolderCache;
    return *cache;
}

std::filesystem::path assetFolderPath(AssetFolder folder) {
    const auto support = platform::paths::applicationSupportDirectory();
    switch (folder) {
    case assets: return support / AssetLocations::assetCacheFolderName;
    case staged: return support / AssetLocations::assetCacheFolderName / AssetLocations::stagedAssetsFolderName;
    case scaled: return support / "ScaledAssets";
    case widget: return support / "WidgetArtworkCache";
    case widgetContentItem: return support / "WidgetArtworkCache-ContentItem";
    case legacy:
    case folderCount: break;
    }
    return platform::paths::cachesDirectory() / BuildIdentity::identifier("WexCore") / "Assets";
}

const std::filesystem::path& assetFolder(AssetFolder folder) {
    auto& cache = assetFolderCache();
    WexBase::UnfairLockGuard guard(cache.lock);
    if (cache.paths[folder] == nullptr) {
        const auto& path = cache.kept.emplace_back(assetFolderPath(folder));
        if (folder != legacy) AssetLocations::createRootCachesDirectoryIfNeeded(path);
        cache.paths[folder] = &path;
    }
    return *cache.paths[folder];
}

} // namespace

const AssetLocations::Path& AssetLocations::assetCacheURL() { return assetFolder(assets); }
const AssetLocations::Path& AssetLocations::stagedAssetsURL() { return assetFolder(staged); }
const AssetLocations::Path& AssetLocations::scaledAssetCacheURL() { return assetFolder(scaled); }
const AssetLocations::Path& AssetLocations::widgetArtworkCacheURL() { return assetFolder(widget); }
const AssetLocations::Path& AssetLocations::widgetContentItemArtworkCacheURL() { return assetFolder(widgetContentItem); }
const AssetLocations::Path& AssetLocations::legacyAssetCacheURL() { return assetFolder(legacy); }

void AssetLocations::createRootCachesDirectoryIfNeeded(const Path& folder) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error))) return;
    std::string errorText;
    if (!platform::paths::ensureDirectory(folder, &errorText)) {
        platform::log::Logger(assetManagementLogSubsystem(), "URL+AssetCache")
            .fault("Failed to create WexCore directory at " + folder.string() + ": " + errorText);
    }
}

void AssetLocations::resetForTesting() {
    auto& cache = assetFolderCache();
    WexBase::UnfairLockGuard guard(cache.lock);
    cache.paths.fill(nullptr);
}

} // namespace WexFoundation
