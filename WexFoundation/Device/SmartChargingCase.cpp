#include "WexFoundation/Device/SmartChargingCase.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Device/BatteryPercentage.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"

#include <fmt/format.h>

namespace WexFoundation {

namespace {

// "80% (charging)", "50%", or "?" for an absent battery and for a level too
// far out of range to print as a whole percentage.
std::string batteryText(const std::optional<Battery>& battery) {
    if (!battery) return "?";
    const auto percent = truncatedBatteryPercentage(battery->level());
    if (!percent) return "?";
    return fmt::format("{}%{}", *percent, battery->isCharging() ? " (charging)" : "");
}

} // namespace

bool SmartChargingCase::hasMeaningfulChange(const std::optional<SmartChargingCase>& from) const {
    if (!from) return true;
    // Optionals compare as the rule asks: present against absent differs,
    // two present batteries compare whole.
    return state != from->state || lidClosed != from->lidClosed || battery != from->battery ||
           primaryBudBattery != from->primaryBudBattery || secondaryBudBattery != from->secondaryBudBattery;
}

std::string SmartChargingCase::description() const {
    return fmt::format("Device1,{} Bc: {} Bp: {} Bs: {} Lc: {} ({}) ({})", properties.productID, batteryText(battery),
                       batteryText(primaryBudBattery), batteryText(secondaryBudBattery), lidClosed ? "Y" : "N",
                       properties.marketingName, LodoFoundation::shortID(id));
}

template <>
struct Coding::RecordFields<SmartChargingCase> {
    using R = SmartChargingCase;
    static constexpr auto table = fields(
        field("id", &R::id),
        field("state", &R::state),
        field("lidClosed", &R::lidClosed),
        field("battery", &R::battery),
        field("primaryBudBattery", &R::primaryBudBattery),
        field("secondaryBudBattery", &R::secondaryBudBattery),
        field("rssi", &R::rssi),
        field("properties", &R::properties));
};

void SmartChargingCase::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

SmartChargingCase SmartChargingCase::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<SmartChargingCase>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::SmartChargingCase>::operator()(
    const WexFoundation::SmartChargingCase& smartCase) const noexcept {
    return WexFoundation::Coding::hashFields(smartCase);
}
