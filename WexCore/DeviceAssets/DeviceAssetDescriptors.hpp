#pragma once

// The remote assets of device artwork, with their built-in copies in the core
// framework's resources (share/wexlo/WexCore): the catalogue
// "com_dovez_MobileAsset_SharingDeviceAssets.xml" and the device-loop
// manifest "DeviceLoopManifest.plist". Made anew on each call (the asset
// server's address is read at each download). The built-in catalogue lists
// no artwork and the built-in manifest only "Default" metrics: artwork comes
// from the asset server a distributor sets.

#include "WexCore/DeviceAssets/AssetManifest.hpp"
#include "WexCore/DeviceAssets/DeviceLoopManifest.hpp"

#include "WexFoundation/RemoteAssets/RemoteAssetDescriptor.hpp"

#include <memory>

namespace WexCore {

// The bundle of the core framework's resources.
std::shared_ptr<const WexFoundation::Bundle> deviceAssetsResourceBundle();

WexFoundation::RemoteAssetDescriptor<AssetManifest> sharingDeviceAssetsDescriptor();
WexFoundation::RemoteAssetDescriptor<DeviceLoopManifest> deviceLoopManifestDescriptor();

} // namespace WexCore
