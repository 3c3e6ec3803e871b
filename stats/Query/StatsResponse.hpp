#pragma once

// The service's answer to a question. Keyed form: a root with exactly one
// key, the case name, over a record holding the payload under "_0" (an
// empty record for `empty`):
//
//   {"timeline": {"_0": <StatsTimeline>}}       {"summary": {"_0": <DeviceUsageSummary>}}
//   {"sessions": {"_0": [<SessionRecord>...]}}   {"batteryHealth": {"_0": [<BatteryHealthPoint>...]}}
//   {"empty": {}}                                 {"failure": {"_0": "description"}}
//
// Decoding follows the same one-key rule as StatsQuery. `empty` is never
// sent; the client takes it as unexpected. Coded only: no equality, no hash.

#include "stats/Query/BatteryHealthPoint.hpp"
#include "stats/Query/DeviceUsageSummary.hpp"
#include "stats/Query/SessionRecord.hpp"
#include "stats/Query/StatsTimeline.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <string>
#include <variant>
#include <vector>

namespace WexStats {

struct StatsResponse {
    struct Timeline {
        StatsTimeline timeline{};
    };
    struct Summary {
        DeviceUsageSummary summary{};
    };
    // Ascending by start.
    struct Sessions {
        std::vector<SessionRecord> sessions{};
    };
    // Ascending by day.
    struct BatteryHealth {
        std::vector<BatteryHealthPoint> points{};
    };
    struct Empty {};
    // Any question that could not be answered: a text describing the error.
    struct Failure {
        std::string description{};
    };

    std::variant<Timeline, Summary, Sessions, BatteryHealth, Empty, Failure> value;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static StatsResponse decode(WexFoundation::Coding::KeyedDecoder& decoder);
};

} // namespace WexStats
