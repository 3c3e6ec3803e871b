#include "stats/Query/StatsTimelineBucket.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using WexStats::StatsTimelineBucket;

template <>
struct WexFoundation::Coding::RecordFields<StatsTimelineBucket> {
    using R = StatsTimelineBucket;
    static constexpr auto table = fields(
        field("start", &R::start),
        field("parts", &R::parts),
        field("listeningSeconds", &R::listeningSeconds),
        field("callSeconds", &R::callSeconds),
        field("idleSeconds", &R::idleSeconds));
};

namespace WexStats {

std::optional<StatsTimelinePartSample> StatsTimelineBucket::part(WexFoundation::Battery::Position position) const {
    for (const auto& sample : parts) {
        if (sample.part == position) return sample;
    }
    return std::nullopt;
}

void StatsTimelineBucket::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

StatsTimelineBucket StatsTimelineBucket::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<StatsTimelineBucket>(decoder);
}

} // namespace WexStats

std::size_t std::hash<StatsTimelineBucket>::operator()(const StatsTimelineBucket& value) const noexcept {
    return WexFoundation::Coding::hashFields(value);
}
