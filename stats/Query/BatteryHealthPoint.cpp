#include "stats/Query/BatteryHealthPoint.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using WexStats::BatteryHealthPoint;

template <>
struct WexFoundation::Coding::RecordFields<BatteryHealthPoint> {
    using R = BatteryHealthPoint;
    static constexpr auto table = fields(
        field("day", &R::day),
        field("maxCapacity", &R::maxCapacity),
        field("designCapacity", &R::designCapacity),
        field("estimatedFullChargeMinutes", &R::estimatedFullChargeMinutes));
};

namespace WexStats {

void BatteryHealthPoint::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

BatteryHealthPoint BatteryHealthPoint::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<BatteryHealthPoint>(decoder);
}

} // namespace WexStats

std::size_t std::hash<BatteryHealthPoint>::operator()(const BatteryHealthPoint& value) const noexcept {
    return WexFoundation::Coding::hashFields(value);
}
