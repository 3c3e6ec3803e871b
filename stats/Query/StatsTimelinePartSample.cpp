#include "stats/Query/StatsTimelinePartSample.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using WexStats::StatsTimelinePartSample;

template <>
struct WexFoundation::Coding::RecordFields<StatsTimelinePartSample> {
    using R = StatsTimelinePartSample;
    static constexpr auto table = fields(
        field("part", &R::part),
        field("levelFirst", &R::levelFirst),
        field("levelLast", &R::levelLast),
        field("levelMin", &R::levelMin),
        field("levelMax", &R::levelMax),
        field("levelAverage", &R::levelAverage),
        field("isMostlyCharging", &R::isMostlyCharging),
        field("isReliable", &R::isReliable),
        field("sampleCount", &R::sampleCount));
};

namespace WexStats {

void StatsTimelinePartSample::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

StatsTimelinePartSample StatsTimelinePartSample::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<StatsTimelinePartSample>(decoder);
}

} // namespace WexStats

std::size_t std::hash<StatsTimelinePartSample>::operator()(const StatsTimelinePartSample& value) const noexcept {
    return WexFoundation::Coding::hashFields(value);
}
