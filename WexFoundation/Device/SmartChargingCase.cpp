#include "WexFoundation/Device/SmartChargingCase.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"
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

void SmartChargingCase::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("state", state);
    encoder.encode("lidClosed", lidClosed);
    encoder.encode("battery", battery);
    encoder.encode("primaryBudBattery", primaryBudBattery);
    encoder.encode("secondaryBudBattery", secondaryBudBattery);
    encoder.encode("rssi", rssi);
    encoder.encode("properties", properties);
}

SmartChargingCase SmartChargingCase::decode(Coding::KeyedDecoder& decoder) {
    return SmartChargingCase{
        .id = decoder.decode<UUID>("id"),
        .state = decoder.decode<std::uint8_t>("state"),
        .lidClosed = decoder.decode<bool>("lidClosed"),
        .battery = decoder.decodeIfPresent<Battery>("battery"),
        .primaryBudBattery = decoder.decodeIfPresent<Battery>("primaryBudBattery"),
        .secondaryBudBattery = decoder.decodeIfPresent<Battery>("secondaryBudBattery"),
        .rssi = decoder.decode<std::int64_t>("rssi"),
        .properties = decoder.decode<ChargingCaseProperties>("properties"),
    };
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::SmartChargingCase>::operator()(
    const WexFoundation::SmartChargingCase& smartCase) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(smartCase.id, smartCase.state, smartCase.lidClosed, smartCase.battery, smartCase.primaryBudBattery,
                   smartCase.secondaryBudBattery, smartCase.rssi, smartCase.properties);
    return hasher.finalize();
}
