/*
 * Describes the two downloadable property lists of device artwork, each tied to the resource
 * bundle that holds its built-in copy. Both descriptor functions draw on one bundle.
 */
#include "WexCore/DeviceAssets/DeviceAssetDescriptors.hpp"

namespace WexCore {

std::shared_ptr<const WexFoundation::Bundle> deviceAssetsResourceBundle() {
    // Made at the first call and kept for the life of the process, so the references taken from it
    // below stay valid.
    static const auto bundle =
        WexFoundation::Bundle::make("WexCore", WexFoundation::Bundle::installedLocaleDirectory(),
                                    WexFoundation::Bundle::installedResourceDirectory() / "WexCore");
    return bundle;
}

WexFoundation::RemoteAssetDescriptor<AssetManifest> sharingDeviceAssetsDescriptor() {
    return WexFoundation::RemoteAssetDescriptor<AssetManifest>::named("com_dovez_MobileAsset_SharingDeviceAssets",
                                                                      "xml", *deviceAssetsResourceBundle());
}

WexFoundation::RemoteAssetDescriptor<DeviceLoopManifest> deviceLoopManifestDescriptor() {
    return WexFoundation::RemoteAssetDescriptor<DeviceLoopManifest>::named("DeviceLoopManifest", "plist",
                                                                           *deviceAssetsResourceBundle());
}

} // namespace WexCore
