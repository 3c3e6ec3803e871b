#include "WexFoundation/BatteryAlerts/BatteryAlertPartDefinition.hpp"

#include "WexFoundation/BatteryAlerts/InvalidAlertNumberError.hpp"
#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

#include <cmath>

namespace WexFoundation {

BatteryAlertPartDefinition::BatteryAlertPartDefinition(double value, bool isEnabled, Date modifiedAt)
    : updatedAt_(modifiedAt), value_(InvalidAlertNumberError::checked("threshold", value)), isEnabled_(isEnabled) {}

void BatteryAlertPartDefinition::setValue(double value) {
    InvalidAlertNumberError::checked("threshold", value);
    if (value != value_) updatedAt_ = Date::now();
    value_ = value;
}

void BatteryAlertPartDefinition::setIsEnabled(bool isEnabled) {
    if (isEnabled != isEnabled_) updatedAt_ = Date::now();
    isEnabled_ = isEnabled;
}

void BatteryAlertPartDefinition::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("v", value_);
    encoder.encode("e", isEnabled_);
    encoder.encode("u", updatedAt_);
}

BatteryAlertPartDefinition BatteryAlertPartDefinition::decode(Coding::KeyedDecoder& decoder) {
    const auto value = decoder.decode<double>("v");
    if (!std::isfinite(value)) decoder.throwDataCorrupted("v", "The threshold is not a finite number.");
    const auto isEnabled = decoder.decode<bool>("e");
    return BatteryAlertPartDefinition(value, isEnabled, decoder.decode<Date>("u"));
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::BatteryAlertPartDefinition>::operator()(
    const WexFoundation::BatteryAlertPartDefinition& definition) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(definition.updatedAt().secondsSinceReferenceDate, definition.value(), definition.isEnabled());
    return hasher.finalize();
}
