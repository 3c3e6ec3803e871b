#include "WexFoundation/Knowledge/BatteryAlertCapability.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<BatteryAlertCapability::Alert> {
    using R = BatteryAlertCapability::Alert;
    static constexpr auto table = fields(field("defaultValue", &R::defaultValue));
};

template <>
struct Coding::RecordFields<BatteryAlertCapability> {
    using R = BatteryAlertCapability;
    static constexpr auto table = fields(field("lowBattery", &R::lowBattery), field("charged", &R::charged));
};

void BatteryAlertCapability::Alert::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

BatteryAlertCapability::Alert BatteryAlertCapability::Alert::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<Alert>(decoder);
}

void BatteryAlertCapability::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

BatteryAlertCapability BatteryAlertCapability::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<BatteryAlertCapability>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::BatteryAlertCapability>::operator()(
    const WexFoundation::BatteryAlertCapability& capability) const noexcept {
    return WexFoundation::Coding::hashFields(capability);
}
