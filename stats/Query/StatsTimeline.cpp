#include "stats/Query/StatsTimeline.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using WexStats::StatsTimeline;

template <>
struct WexFoundation::Coding::RecordFields<StatsTimeline> {
    using R = StatsTimeline;
    static constexpr auto table = fields(
        field("range", &R::range),
        field("buckets", &R::buckets));
};

namespace WexStats {

void StatsTimeline::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

StatsTimeline StatsTimeline::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<StatsTimeline>(decoder);
}

} // namespace WexStats

std::size_t std::hash<StatsTimeline>::operator()(const StatsTimeline& value) const noexcept {
    return WexFoundation::Coding::hashFields(value);
}
