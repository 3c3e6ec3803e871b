/*
 * Builds the device-loop log subsystem name once, on first use, and returns that same string
 * afterwards.
 */
#include "WexCore/DeviceAssets/DeviceLoopKitConstants.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexCore {

const std::string& DeviceLoopKitConstants::subsystemName() {
    static const std::string name = WexBase::BuildIdentity::identifier("DeviceLoopKit");
    return name;
}

} // namespace WexCore
