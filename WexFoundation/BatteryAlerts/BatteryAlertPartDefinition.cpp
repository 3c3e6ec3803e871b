#include "WexFoundation/BatteryAlerts/BatteryAlertPartDefinition.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

BatteryAlertPartDefinition::BatteryAlertPartDefinition(double value, bool isEnabled, Date modifiedAt)
    : updatedAt_(modifiedAt), value_(value), isEnabled_(isEnabled) {}

void BatteryAlertPartDefinition::setValue(double value) {
    const FiniteDouble checked = value;
    if (checked != value_) updatedAt_ = Date::now();
    value_ = checked;
}

void BatteryAlertPartDefinition::setIsEnabled(bool isEnabled) {
    if (isEnabled != isEnabled_) updatedAt_ = Date::now();
    isEnabled_ = isEnabled;
}

template <>
struct Coding::RecordFields<BatteryAlertPartDefinition> {
    using R = BatteryAlertPartDefinition;
    static constexpr auto table = fields(
        field("v", &R::value_),
        field("e", &R::isEnabled_),
        field("u", &R::updatedAt_));
    static BatteryAlertPartDefinition blank() { return BatteryAlertPartDefinition(0, false, Date{}); }
};

void BatteryAlertPartDefinition::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

BatteryAlertPartDefinition BatteryAlertPartDefinition::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<BatteryAlertPartDefinition>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::BatteryAlertPartDefinition>::operator()(
    const WexFoundation::BatteryAlertPartDefinition& definition) const noexcept {
    return WexFoundation::Coding::hashFields(definition);
}
