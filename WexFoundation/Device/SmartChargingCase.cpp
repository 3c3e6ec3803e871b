#include "WexFoundation/Device/SmartChargingCase.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Core/Hasher.hpp"

namespace WexFoundation {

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
