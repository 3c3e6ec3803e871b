#pragma once

// One bucket of a timeline: at most one sample per battery part, in
// ascending part order, and the seconds credited to each audio state.

#include "stats/Query/StatsTimelinePartSample.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexBase/Date.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace WexStats {

struct StatsTimelineBucket {
    WexBase::Date start{};
    std::vector<StatsTimelinePartSample> parts{};
    std::int64_t listeningSeconds = 0;
    // The call and micInUse states together.
    std::int64_t callSeconds = 0;
    std::int64_t idleSeconds = 0;

    // No sample and no credited second.
    bool isEmpty() const { return parts.empty() && listeningSeconds == 0 && callSeconds == 0 && idleSeconds == 0; }
    // The first sample of the part, in list order.
    std::optional<StatsTimelinePartSample> part(WexFoundation::Battery::Position position) const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static StatsTimelineBucket decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const StatsTimelineBucket&, const StatsTimelineBucket&) = default;
};

} // namespace WexStats

template <>
struct std::hash<WexStats::StatsTimelineBucket> {
    std::size_t operator()(const WexStats::StatsTimelineBucket& bucket) const noexcept;
};
