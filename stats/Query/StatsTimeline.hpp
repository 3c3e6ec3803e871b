#pragma once

// The answer to a timeline question: the range asked for, unchanged, and the
// buckets in ascending order of start.

#include "stats/Query/StatsRange.hpp"
#include "stats/Query/StatsTimelineBucket.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace WexStats {

struct StatsTimeline {
    StatsRange range{};
    std::vector<StatsTimelineBucket> buckets{};

    // No bucket, or only empty ones.
    bool isEmpty() const {
        return std::all_of(buckets.begin(), buckets.end(), [](const auto& bucket) { return bucket.isEmpty(); });
    }

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static StatsTimeline decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const StatsTimeline&, const StatsTimeline&) = default;
};

} // namespace WexStats

template <>
struct std::hash<WexStats::StatsTimeline> {
    std::size_t operator()(const WexStats::StatsTimeline& timeline) const noexcept;
};
