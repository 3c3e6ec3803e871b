#include "WexFoundation/Device/PowerSourceData.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<PowerSourceData> {
    using R = PowerSourceData;
    static constexpr auto table = fields(
        field("batteryType", &R::batteryType),
        field("powerSourceState", &R::powerSourceState),
        field("isCharging", &R::isCharging),
        field("isFinishingCharge", &R::isFinishingCharge),
        field("isOptimizedChargingEngaged", &R::isOptimizedChargingEngaged),
        field("isLowPowerModeEnabled", &R::isLowPowerModeEnabled),
        field("maxCapacity", &R::maxCapacity),
        field("currentCapacity", &R::currentCapacity),
        field("serialNumber", &R::serialNumber),
        field("timeToFullChargeInMinutes", &R::timeToFullChargeInMinutes),
        field("timeToEmptyInMinutes", &R::timeToEmptyInMinutes),
        field("designCapacity", &R::designCapacity),
        field("health", &R::health),
        field("healthCondition", &R::healthCondition),
        field("adapterInfo", &R::adapterInfo));
};

void PowerSourceData::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

PowerSourceData PowerSourceData::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<PowerSourceData>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::PowerSourceData>::operator()(
    const WexFoundation::PowerSourceData& data) const noexcept {
    return WexFoundation::Coding::hashFields(data);
}
