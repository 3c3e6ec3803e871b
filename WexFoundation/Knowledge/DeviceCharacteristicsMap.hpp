#pragma once

// The device characteristics map ("DeviceCharacteristics.plist"): what the
// system knows of each headset, charging case, accessory, Mac, iPhone and
// iPad model. A property list whose keys are the field names. Required keys:
// version, models, chargingCases, headsets, mobileDeviceIdV2,
// mobileDeviceSFSymbols, dovezTVModels. minAppVersion and minOSVersion read
// as 0.0.0 and macSFSymbols as empty when missing, and are always written.
// The four optional tables keep an absent table apart from an empty one and
// are written only when present. A missing required key or a value of the
// wrong kind anywhere fails the whole map: there is no partial map.

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/ChargingCaseProperties.hpp"
#include "WexFoundation/Knowledge/AccessoryDeviceInfo.hpp"
#include "WexFoundation/Knowledge/BatteryAlertCapability.hpp"
#include "WexFoundation/Knowledge/DeviceSFSymbol.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"
#include "WexFoundation/Knowledge/MobileDeviceClassInfo.hpp"
#include "WexFoundation/Knowledge/MobileDeviceIDMap.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexFoundation {

struct DeviceCharacteristicsMap {
    static constexpr std::string_view debugName = "DeviceCharacteristics";
    static constexpr std::string_view filename = "DeviceCharacteristics.plist";

    // A larger number is newer.
    std::int64_t version = 0;
    LodoFoundation::SoftwareVersion minAppVersion{};
    LodoFoundation::SoftwareVersion minOSVersion{};
    // "Device1,<product ID>" to the model under which headsets lists it.
    std::map<std::string, std::string> models{};
    // By the case's product ID in decimal.
    std::map<std::string, ChargingCaseProperties> chargingCases{};
    // By model identifier.
    std::map<std::string, HeadsetProperties> headsets{};
    // By "<kind>[-<model>|-Device1,<pid>|-?][-<part>]".
    std::optional<std::map<std::string, BatteryAlertCapability>> batteryAlertCapabilities{};
    std::vector<MobileDeviceIDMap> mobileDeviceIdV2{};
    // By industrial design, and by "class_" and a mobile-device class.
    std::map<std::string, DeviceSFSymbol> mobileDeviceSFSymbols{};
    std::map<std::string, DeviceSFSymbol> macSFSymbols{};
    std::optional<std::vector<MacDeviceIDMap>> macDeviceIdV2{};
    std::optional<std::map<std::string, AccessoryDeviceInfo>> accessories{};
    std::vector<std::string> dovezTVModels{};
    // By the class name a device's lockdown service reports.
    std::optional<std::map<std::string, MobileDeviceClassInfo>> mobileDeviceClasses{};

    void encode(Coding::KeyedEncoder& encoder) const;
    static DeviceCharacteristicsMap decode(Coding::KeyedDecoder& decoder);

    // The map in a property-list file's bytes (XML or binary). Throws
    // DecodingError or ValueFormatError when it does not make a whole map.
    static DeviceCharacteristicsMap fromPropertyList(const Data& bytes);

    friend bool operator==(const DeviceCharacteristicsMap&, const DeviceCharacteristicsMap&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::DeviceCharacteristicsMap> {
    std::size_t operator()(const WexFoundation::DeviceCharacteristicsMap& map) const noexcept;
};
