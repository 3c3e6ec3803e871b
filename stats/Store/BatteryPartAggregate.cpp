#include "stats/Store/BatteryPartAggregate.hpp"

#include "stats/Records/BatteryObservationQuality.hpp"
#include "stats/Records/SaturatingSeconds.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace WexStats {

std::vector<BatteryPartAggregate> aggregateBatteryParts(std::span<const BatteryPartAggregate::Row> rows,
                                                        std::int64_t maxCreditGap) {
    struct Previous {
        std::int64_t ts = 0;
        std::int32_t level = 0;
        bool charging = false;
        bool reliable = false;
    };
    struct Part {
        BatteryPartAggregate aggregate;
        std::optional<Previous> previous;
    };
    std::map<std::int32_t, Part> parts;
    for (const auto& row : rows) {
        const auto [entry, added] = parts.try_emplace(row.part);
        Part& part = entry->second;
        BatteryPartAggregate& a = part.aggregate;
        if (added) a = BatteryPartAggregate{.part = row.part, .levelMin = 100, .levelMax = 0};
        ++a.sampleCount;
        if (part.previous && part.previous->charging) {
            a.chargingSeconds =
                addSaturating(a.chargingSeconds, std::min(maxCreditGap, subtractSaturating(row.ts, part.previous->ts)));
        }
        const bool reliable = BatteryObservationQuality{row.quality}.isReliableLevel();
        if (reliable) {
            if (part.previous && part.previous->reliable) {
                const std::int64_t change = std::int64_t{row.level} - part.previous->level;
                if (change >= 0) {
                    a.charged = addSaturating(a.charged, change);
                } else {
                    a.drained = addSaturating(a.drained, -change);
                }
            }
            if (a.reliableCount == 0) a.levelFirst = row.level;
            a.levelMax = std::max(a.levelMax, row.level);
            a.levelMin = std::min(a.levelMin, row.level);
            a.levelLast = row.level;
            ++a.reliableCount;
        }
        part.previous = Previous{.ts = row.ts, .level = row.level, .charging = row.chargeState != 0, .reliable = reliable};
    }
    std::vector<BatteryPartAggregate> result;
    result.reserve(parts.size());
    for (auto& [number, part] : parts) {
        if (part.aggregate.reliableCount == 0) part.aggregate.levelMin = part.aggregate.levelMax = 0;
        result.push_back(part.aggregate);
    }
    return result;
}

} // namespace WexStats
