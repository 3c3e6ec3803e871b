#include "WexFoundation/RemoteAssets/RemoteAssetDescriptor.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"
#include "WexFoundation/RemoteAssets/AssetServer.hpp"

#include <cstdio>
#include <cstdlib>

namespace WexFoundation {

std::filesystem::path RemoteAssetDescription::cachedAssetURL() const { return AssetLocations::assetCacheURL() / filename; }

std::filesystem::path RemoteAssetDescription::stagedAssetURL() const { return AssetLocations::stagedAssetsURL() / filename; }

std::string RemoteAssetDescription::providerLogCategory() const { return "RemoteAssetProvider(" + debugName + ")"; }

std::string RemoteAssetDescription::backgroundActivityIdentifier() const {
    return kShellAppBundleID() + ".RemoteAsset." + debugName;
}

RemoteAssetDescription RemoteAssetDescription::named(std::string_view assetName, std::string_view fileExtension,
                                                     const Bundle& bundle) {
    static constexpr std::string_view prefix = "com_dovez_MobileAsset_";
    std::string debugName(assetName);
    for (auto found = debugName.find(prefix); found != std::string::npos; found = debugName.find(prefix, found)) {
        debugName.erase(found, prefix.size());
    }
    const std::string filename = std::string(assetName) + "." + std::string(fileExtension);
    const auto builtin = bundle.pathForResource(assetName, fileExtension);
    if (!builtin) {
        const std::string message =
            "Missing " + filename + " in " + bundle.resourceDirectory().string() + " (WexFoundation/RemoteAssetDescriptor)";
        std::fprintf(stderr, "Fatal error: %s\n", message.c_str());
        std::abort();
    }
    return {
        .debugName = std::move(debugName),
        .filename = filename,
        .remoteURL = [filename] { return AssetServer::assetServerBaseURL() + "/" + filename; },
        .builtinFallbackURL = *builtin,
        .updateInterval = 10 * kOneHour,
        .updateTolerance = 5 * kOneHour,
    };
}

} // namespace WexFoundation
