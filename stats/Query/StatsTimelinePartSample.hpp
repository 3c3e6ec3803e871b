#pragma once

// The battery readings of one battery part within one timeline bucket, in
// whole percent. When no observation was reliable the five levels are 0.
// Keyed form: the field names; "part" is the position's raw value.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/Battery.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace WexStats {

struct StatsTimelinePartSample {
    WexFoundation::Battery::Position part = WexFoundation::Battery::Position::main;
    std::int64_t levelFirst = 0;
    std::int64_t levelLast = 0;
    std::int64_t levelMin = 0;
    std::int64_t levelMax = 0;
    // The integer quotient of the reliable levels' sum by their count.
    std::int64_t levelAverage = 0;
    // More than half of all the part's observations in the bucket were charging.
    bool isMostlyCharging = false;
    // At least one observation was reliable.
    bool isReliable = false;
    // Observations of the part in the bucket, reliable or not.
    std::int64_t sampleCount = 0;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static StatsTimelinePartSample decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const StatsTimelinePartSample&, const StatsTimelinePartSample&) = default;
};

} // namespace WexStats

template <>
struct std::hash<WexStats::StatsTimelinePartSample> {
    std::size_t operator()(const WexStats::StatsTimelinePartSample& sample) const noexcept;
};
