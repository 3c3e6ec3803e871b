#pragma once

// Names one remote asset: its names, where to download it, its built-in copy
// and how often to refresh it. The type parameter only ties a descriptor to
// the provider of the same asset type.
//
//   auto descriptor = RemoteAssetDescriptor<Catalogue>::named("DeviceLoopManifest", "plist", *bundle);
//   descriptor.remoteURL();         // <asset server base>/DeviceLoopManifest.plist, read anew each time
//   descriptor.cachedAssetURL();    // <asset cache folder>/DeviceLoopManifest.plist

#include "WexFoundation/Localization/Bundle.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace WexFoundation {

inline constexpr double kOneHour = 3600;

// The fields every descriptor has, whatever its asset type.
struct RemoteAssetDescription {
    // The asset's name in log lines and identifiers.
    std::string debugName{};
    // The name of its cached and staged copies and the last component of its
    // remote address.
    std::string filename{};
    // Where to download it; evaluated anew for each request, so the staging
    // switch takes effect at the next download.
    std::function<std::string()> remoteURL{};
    // The copy shipped in a bundle.
    std::filesystem::path builtinFallbackURL{};
    // Seconds between refreshes, and how far a refresh may move.
    double updateInterval = 10 * kOneHour;
    double updateTolerance = 5 * kOneHour;

    // <asset cache folder>/<filename> and <staging folder>/<filename>.
    std::filesystem::path cachedAssetURL() const;
    std::filesystem::path stagedAssetURL() const;
    // "RemoteAssetProvider(<debugName>)".
    std::string providerLogCategory() const;
    // <settings application identifier>.RemoteAsset.<debugName>.
    std::string backgroundActivityIdentifier() const;

    // From an asset name, its file extension and the bundle of its built-in
    // copy: debug name = the name without "com_dovez_MobileAsset_"; file name
    // = name.extension; remote address = the asset server's base address
    // (read at each call) / file name; interval 10 hours, tolerance 5 hours.
    // A bundle without the resource is a defect of the build: the process
    // stops with "Missing <name>.<extension> in <resource folder>".
    static RemoteAssetDescription named(std::string_view assetName, std::string_view fileExtension,
                                        const Bundle& bundle);
};

template <class Asset>
struct RemoteAssetDescriptor : RemoteAssetDescription {
    RemoteAssetDescriptor() = default;
    explicit RemoteAssetDescriptor(RemoteAssetDescription description)
        : RemoteAssetDescription(std::move(description)) {}

    static RemoteAssetDescriptor named(std::string_view assetName, std::string_view fileExtension,
                                       const Bundle& bundle) {
        return RemoteAssetDescriptor(RemoteAssetDescription::named(assetName, fileExtension, bundle));
    }
};

} // namespace WexFoundation
