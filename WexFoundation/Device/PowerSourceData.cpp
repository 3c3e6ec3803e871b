#include "WexFoundation/Device/PowerSourceData.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexFoundation {

void PowerSourceData::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("batteryType", batteryType);
    encoder.encode("powerSourceState", powerSourceState);
    encoder.encode("isCharging", isCharging);
    encoder.encode("isFinishingCharge", isFinishingCharge);
    encoder.encode("isOptimizedChargingEngaged", isOptimizedChargingEngaged);
    encoder.encode("isLowPowerModeEnabled", isLowPowerModeEnabled);
    encoder.encode("maxCapacity", maxCapacity);
    encoder.encode("currentCapacity", currentCapacity);
    encoder.encode("serialNumber", serialNumber);
    encoder.encode("timeToFullChargeInMinutes", timeToFullChargeInMinutes);
    encoder.encode("timeToEmptyInMinutes", timeToEmptyInMinutes);
    encoder.encode("designCapacity", designCapacity);
    encoder.encode("health", health);
    encoder.encode("healthCondition", healthCondition);
    encoder.encode("adapterInfo", adapterInfo);
}

PowerSourceData PowerSourceData::decode(Coding::KeyedDecoder& decoder) {
    return PowerSourceData{
        .batteryType = decoder.decode<BatteryType>("batteryType"),
        .powerSourceState = decoder.decode<State>("powerSourceState"),
        .isCharging = decoder.decode<bool>("isCharging"),
        .isFinishingCharge = decoder.decode<bool>("isFinishingCharge"),
        .isOptimizedChargingEngaged = decoder.decode<bool>("isOptimizedChargingEngaged"),
        .isLowPowerModeEnabled = decoder.decode<bool>("isLowPowerModeEnabled"),
        .maxCapacity = decoder.decode<std::int64_t>("maxCapacity"),
        .currentCapacity = decoder.decode<std::int64_t>("currentCapacity"),
        .serialNumber = decoder.decodeIfPresent<std::string>("serialNumber"),
        .timeToFullChargeInMinutes = decoder.decodeIfPresent<std::int64_t>("timeToFullChargeInMinutes"),
        .timeToEmptyInMinutes = decoder.decodeIfPresent<std::int64_t>("timeToEmptyInMinutes"),
        .designCapacity = decoder.decodeIfPresent<std::int64_t>("designCapacity"),
        .health = decoder.decodeIfPresent<BatteryHealth>("health"),
        .healthCondition = decoder.decodeIfPresent<BatteryHealthCondition>("healthCondition"),
        .adapterInfo = decoder.decodeIfPresent<PowerAdapterInfo>("adapterInfo"),
    };
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::PowerSourceData>::operator()(
    const WexFoundation::PowerSourceData& data) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(data.batteryType, data.powerSourceState, data.isCharging, data.isFinishingCharge,
                   data.isOptimizedChargingEngaged, data.isLowPowerModeEnabled, data.maxCapacity, data.currentCapacity,
                   data.serialNumber, data.timeToFullChargeInMinutes, data.timeToEmptyInMinutes, data.designCapacity,
                   data.health, data.healthCondition, data.adapterInfo);
    return hasher.finalize();
}
