#include "WexFoundation/Knowledge/DeviceCharacteristicsMap.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<DeviceCharacteristicsMap> {
    using R = DeviceCharacteristicsMap;
    // missingAs the member itself: a missing key keeps the blank record's 0.0.0 or empty table.
    static constexpr auto table = fields(
        field("version", &R::version),
        field("minAppVersion", &R::minAppVersion, missingAs(&R::minAppVersion)),
        field("minOSVersion", &R::minOSVersion, missingAs(&R::minOSVersion)),
        field("models", &R::models),
        field("chargingCases", &R::chargingCases),
        field("headsets", &R::headsets),
        field("batteryAlertCapabilities", &R::batteryAlertCapabilities),
        field("mobileDeviceIdV2", &R::mobileDeviceIdV2),
        field("mobileDeviceSFSymbols", &R::mobileDeviceSFSymbols),
        field("macSFSymbols", &R::macSFSymbols, missingAs(&R::macSFSymbols)),
        field("macDeviceIdV2", &R::macDeviceIdV2),
        field("accessories", &R::accessories),
        field("dovezTVModels", &R::dovezTVModels),
        field("mobileDeviceClasses", &R::mobileDeviceClasses));
};

void DeviceCharacteristicsMap::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

DeviceCharacteristicsMap DeviceCharacteristicsMap::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<DeviceCharacteristicsMap>(decoder);
}

DeviceCharacteristicsMap DeviceCharacteristicsMap::fromPropertyList(const Data& bytes) {
    return Coding::fromPropertyList<DeviceCharacteristicsMap>(bytes);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::DeviceCharacteristicsMap>::operator()(
    const WexFoundation::DeviceCharacteristicsMap& map) const noexcept {
    return WexFoundation::Coding::hashFields(map);
}
