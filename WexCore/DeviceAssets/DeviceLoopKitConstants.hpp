#pragma once

// Constants of the device-loop code.

#include <string>

namespace WexCore {

struct DeviceLoopKitConstants {
    // The log subsystem: <vendor prefix>.DeviceLoopKit.
    static const std::string& subsystemName();
};

} // namespace WexCore
