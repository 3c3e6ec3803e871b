#pragma once

// The remote asset of the device characteristics map: asset name
// "DeviceCharacteristics", extension "plist", built-in copy in the
// foundation framework's bundle; refreshed every 10 hours with 5 hours of
// tolerance. Made anew on each call (the asset server's address is read at
// each download).

#include "WexFoundation/Knowledge/DeviceCharacteristicsMap.hpp"
#include "WexFoundation/RemoteAssets/RemoteAssetDescriptor.hpp"

namespace WexFoundation {

// RemoteAssetDescriptor.deviceCharacteristics.
RemoteAssetDescriptor<DeviceCharacteristicsMap> deviceCharacteristicsDescriptor();

} // namespace WexFoundation
