#include "WexFoundation/Knowledge/DeviceCharacteristicsDescriptor.hpp"

#include "WexFoundation/RemoteAssets/RemoteAsset.hpp"

namespace WexFoundation {

static_assert(RemoteAsset<DeviceCharacteristicsMap>);

RemoteAssetDescriptor<DeviceCharacteristicsMap> deviceCharacteristicsDescriptor() {
    return RemoteAssetDescriptor<DeviceCharacteristicsMap>::named(DeviceCharacteristicsMap::debugName, "plist",
                                                                  *Bundle::wexFoundation());
}

} // namespace WexFoundation
