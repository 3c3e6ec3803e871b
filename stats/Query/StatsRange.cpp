#include "stats/Query/StatsRange.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using WexStats::StatsRange;

template <>
struct WexFoundation::Coding::RecordFields<StatsRange> {
    using R = StatsRange;
    static constexpr auto table = fields(
        field("start", &R::start),
        field("end", &R::end),
        field("bucketSeconds", &R::bucketSeconds));
};

namespace WexStats {

void StatsRange::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

StatsRange StatsRange::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<StatsRange>(decoder);
}

} // namespace WexStats

std::size_t std::hash<StatsRange>::operator()(const StatsRange& value) const noexcept {
    return WexFoundation::Coding::hashFields(value);
}
