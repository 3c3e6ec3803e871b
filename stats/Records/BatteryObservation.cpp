#include "stats/Records/BatteryObservation.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using WexStats::BatteryObservation;

template <>
struct WexFoundation::Coding::RecordFields<BatteryObservation> {
    using R = BatteryObservation;
    static constexpr auto table = fields(field("device", &R::device), field("ts", &R::ts), field("part", &R::part),
                                         field("level", &R::level), field("chargeState", &R::chargeState),
                                         field("quality", &R::quality));
};

namespace WexStats {

void BatteryObservation::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

BatteryObservation BatteryObservation::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<BatteryObservation>(decoder);
}

} // namespace WexStats

std::size_t std::hash<BatteryObservation>::operator()(const BatteryObservation& observation) const noexcept {
    return WexFoundation::Coding::hashFields(observation);
}
