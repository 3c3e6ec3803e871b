#pragma once

// One entry of the device characteristics map's table of mobile-device
// classes, keyed there by the class's raw value ("iPhone", "Watch" ...).
// Keyed form: "marketingName" and "defaultAsset" required; the two flags
// (false) and the parent classes (empty) optional; all five always written,
// the set as an array.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <functional>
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

    void encode(Coding::KeyedEncoder& encoder) const;
    static MobileDeviceClassInfo decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const MobileDeviceClassInfo&, const MobileDeviceClassInfo&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::MobileDeviceClassInfo> {
    std::size_t operator()(const WexFoundation::MobileDeviceClassInfo& info) const noexcept;
};
