#pragma once

// One battery part's totals over a span of observations: the reliable levels'
// range, first and last, the charging seconds and the points drained and
// charged between consecutive reliable samples. Shared by the hourly
// roll-up and the summary queries.

#include <cstdint>
#include <span>
#include <vector>

namespace WexStats {

struct BatteryPartAggregate {
    // One battery observation as read for a span.
    struct Row {
        std::int32_t part = 0;
        std::int64_t ts = 0;
        std::int32_t level = 0;
        std::int32_t chargeState = 0;
        std::int32_t quality = 0;
    };

    std::int32_t part = 0;
    std::int32_t levelMin = 0;
    std::int32_t levelMax = 0;
    std::int32_t levelFirst = 0;
    std::int32_t levelLast = 0;
    std::int64_t chargingSeconds = 0;
    std::int64_t drained = 0;
    std::int64_t charged = 0;
    std::int64_t sampleCount = 0;
    std::int64_t reliableCount = 0;

    friend bool operator==(const BatteryPartAggregate&, const BatteryPartAggregate&) = default;
};

// The aggregates of rows ordered by time, one per part, ascending by part.
// Every row counts as a sample; a charging sample credits the time to the
// part's next sample, at most maxCreditGap; an unreliable sample breaks the
// chain of level changes. A part without a reliable sample has levels 0.
std::vector<BatteryPartAggregate> aggregateBatteryParts(std::span<const BatteryPartAggregate::Row> rows,
                                                        std::int64_t maxCreditGap);

} // namespace WexStats
