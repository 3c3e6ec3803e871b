#pragma once

// One opened device bundle: a directory with the extension "devicebundle"
// holding the still images and loop videos of one headset model in one
// colour. Each accessor looks fixed resource names up anew and answers the
// path of a file inside the bundle, with fixed fallbacks; nothing is copied.
//
// Lookups: a resource name with an extension is looked for in
// Contents/Resources/, then Resources/, then the bundle's root; an image by
// base name tries png, jpg, jpeg, tiff and gif in that order. A file reached
// through a symbolic link that leads out of the bundle counts as missing.
//
// The adjustments property list is read once per bundle (also when several
// threads ask first at the same moment: all of them get its answer), only up
// to 1 MiB; a file that is missing, larger, malformed or has no dictionary at
// its root gives none for the bundle's life.
//
// Coded as {"bundleURL": "file:///.../X9-W.devicebundle/"}; decoding opens
// the bundle with fromBundleURLThrowingIfNotFound.
//
// Log lines go to the unified log, subsystem <vendor prefix>.WexCore,
// category "ModernDeviceBundle".
//
//   auto bundle = ModernDeviceBundle::fromAssetDataURL(assetFolder);   // null when none is found
//   auto video = bundle->loopVideoURL(VideoAssetVariant::small);

#include "WexFoundation/Coding/CodableImage.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexBase/Value.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::log {
class Logger;
}

namespace WexCore {

enum class VideoAssetVariant { regular, small };

class ModernDeviceBundle {
public:
    static constexpr std::string_view pathExtension = "devicebundle";
    // The name prefix of split device-loop resources (read by the player).
    static constexpr std::string_view splitLoopPrefix = "DeviceLoopSplit-";
    // The largest adjustments file that is read.
    static constexpr std::size_t maximumAdjustmentsSize = std::size_t{1} << 20;

    // Shared by every bundle of the process.
    static const platform::log::Logger& logger();

    // The first device bundle (extension compared in any letter case) among
    // the direct, non-hidden children of <assetURL>/AssetData, by name; its
    // loop snapshot loaded. Null (with a fault log line) when there is none.
    static std::shared_ptr<ModernDeviceBundle> fromAssetDataURL(const std::filesystem::path& assetURL);
    // The bundle at `bundleURL`. Throws LodoFoundation::TextError "Bundle not
    // found at "<path>"." or "Bundle is not a directory at "<path>".".
    static std::shared_ptr<ModernDeviceBundle> fromBundleURLThrowingIfNotFound(const std::filesystem::path& bundleURL);
    // The bundle at `bundleURL`, or null when that is no directory.
    static std::shared_ptr<ModernDeviceBundle> fromDeviceBundleURL(const std::filesystem::path& bundleURL);

    // The bundle directory.
    const std::filesystem::path& bundleURL() const { return bundleURL_; }

    // "ProxCard_connect-loop.mov", else "ProxCard_loop.mov".
    std::optional<std::filesystem::path> regularLoopVideoURL() const;
    // "ProxCard_loop-charging.mov", else "ProxCard_loop.mov".
    std::optional<std::filesystem::path> statusLoopChargingVideoURL() const;
    // "ProxCard_loop-charged.mov", else "ProxCard_loop.mov", else the regular loop video.
    std::optional<std::filesystem::path> statusLoopChargedVideoURL() const;
    // "ProxCard_connect-engage.mov".
    std::optional<std::filesystem::path> regularEngagementVideoURL() const;
    // "HostSwap.mov".
    std::optional<std::filesystem::path> hostSwapVideoURL() const;
    // Image "ProxCard_case-closed-charging", else image "ProxCard_case-closed",
    // else "ProxCard_case-closed-charging@2x.png", else "ProxCard_case-closed@2x.png".
    std::optional<std::filesystem::path> caseClosedChargingImageURL() const;
    // The same with "charged".
    std::optional<std::filesystem::path> caseClosedChargedImageURL() const;
    // Image "ProxCard_L", else "ProxCard_L@2x.png" (right: "_R").
    std::optional<std::filesystem::path> leftBudImageURL() const;
    std::optional<std::filesystem::path> rightBudImageURL() const;

    // The loop (engagement) video in the wanted variant: the small one is
    // "<name>-small.<extension>" beside the regular file, when it exists;
    // otherwise the regular file (none when there is none).
    std::optional<std::filesystem::path> loopVideoURL(VideoAssetVariant variant) const;
    std::optional<std::filesystem::path> engagementVideoURL(VideoAssetVariant variant) const;

    // The parsed "ProxCard_adjustments.plist", else "Adjustments.plist".
    const std::optional<WexBase::Value::Dictionary>& adjustmentsDictionary() const;
    // Whether either adjustments file is present (looked up on each read).
    bool isVersion2Bundle() const;

    // The first piece of the bundle's name (without extension) split at "-",
    // "Default" when there is none: "X9" for X9-W.devicebundle.
    std::string modelPrefixIncludingNumber() const;
    // modelPrefixIncludingNumber() with punctuation, symbols and decimal
    // digits trimmed from both ends, in that order, twice: "X9" gives "X",
    // "Pro.2" gives "Pro", "123" gives "".
    std::string modelPrefix() const;

    // The still image of the loop video, "<loop video name>.png" beside it:
    // filled by fromAssetDataURL, settable by clients.
    WexFoundation::CodableImage loopVideoSnapshot;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static ModernDeviceBundle decode(WexFoundation::Coding::KeyedDecoder& decoder);

    // The file `name`.`extension` among the bundle's resources.
    std::optional<std::filesystem::path> urlForResource(std::string_view name, std::string_view extension) const;
    // The image named `name`, of the first image type present.
    std::optional<std::filesystem::path> urlForImageResource(std::string_view name) const;

private:
    struct AdjustmentsLoad;

    explicit ModernDeviceBundle(std::filesystem::path bundleURL);

    std::optional<std::filesystem::path> adjustmentsURL() const;
    std::optional<std::filesystem::path> cachedLoopVideoSnapshotURL() const;
    std::optional<std::filesystem::path> smallVariant(const std::optional<std::filesystem::path>& regular,
                                                      std::string_view what) const;
    bool isInsideBundle(const std::filesystem::path& file) const;

    std::filesystem::path bundleURL_;
    // Shared by copies, so a copy never reads the file again.
    std::shared_ptr<AdjustmentsLoad> adjustments_;
};

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::VideoAssetVariant> {
    using E = WexCore::VideoAssetVariant;
    static constexpr std::string_view typeName = "VideoAssetVariant";
    static constexpr EnumCase<E> cases[] = {
        {E::regular, 0, "regular"},
        {E::small, 1, "small"},
    };
};
