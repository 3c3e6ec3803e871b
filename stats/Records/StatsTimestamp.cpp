#include "stats/Records/StatsTimestamp.hpp"

#include <cmath>

namespace WexStats {

std::optional<std::int64_t> statsTimestamp(WexBase::Date date) {
    const double rounded = std::round(date.unixTime());
    // 2^63 is exact as a double; NaN fails both comparisons.
    constexpr double limit = 9223372036854775808.0;
    if (!(rounded >= -limit && rounded < limit)) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

} // namespace WexStats
