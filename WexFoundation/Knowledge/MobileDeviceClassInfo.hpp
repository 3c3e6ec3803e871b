#pragma once

// One entry of the device characteristics map's table of mobile-device
// classes, keyed there by the class's raw value ("iPhone", "Watch" ...).

#include <set>
#include <string>

namespace WexFoundation {

struct MobileDeviceClassInfo {
    std::string marketingName{};
    std::string defaultAsset{};
    bool supportsCompanion = false;
    bool isCompanion = false;
    // Raw values of the classes a companion of this class belongs to.
    std::set<std::string> companionParentClasses{};

    friend bool operator==(const MobileDeviceClassInfo&, const MobileDeviceClassInfo&) = default;
};

} // namespace WexFoundation
