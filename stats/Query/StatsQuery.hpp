#pragma once

// A question about one device, as the client sends it. Keyed form: a root
// with exactly one key, the case name, over a record of the case's labelled
// values:
//
//   {"timeline": {"deviceID": "D", "range": {"start": <date>, "end": <date>, "bucketSeconds": 3600}}}
//   {"rangeSummary" | "sessions": {"deviceID": "D", "start": <date>, "end": <date>}}
//   {"allTimeSummary" | "batteryHealth": {"deviceID": "D"}}
//
// Decoding ignores root keys that name no case and fails with typeMismatch
// "Invalid number of keys found, expected one." unless exactly one names a
// case. Instants must be finite and within the statistics timestamps' range
// (dataCorrupted otherwise). Coded only: no equality, no hash.

#include "stats/Query/StatsRange.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexBase/Date.hpp"

#include <string>
#include <variant>

namespace WexStats {

struct StatsQuery {
    struct Timeline {
        std::string deviceID{};
        StatsRange range{};
    };
    struct RangeSummary {
        std::string deviceID{};
        WexBase::Date start{};
        WexBase::Date end{};
    };
    struct AllTimeSummary {
        std::string deviceID{};
    };
    struct Sessions {
        std::string deviceID{};
        WexBase::Date start{};
        WexBase::Date end{};
    };
    struct BatteryHealth {
        std::string deviceID{};
    };

    std::variant<Timeline, RangeSummary, AllTimeSummary, Sessions, BatteryHealth> value;

    // The identifier every case carries.
    const std::string& deviceID() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static StatsQuery decode(WexFoundation::Coding::KeyedDecoder& decoder);
};

} // namespace WexStats
