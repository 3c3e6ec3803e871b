#pragma once

// Sums and differences of statistics times and durations that stop at the
// ends of the 64-bit range instead of wrapping: a batch may carry any time,
// and a wrapped difference would turn a huge gap into a negative one.

#include <cstdint>
#include <limits>

namespace WexStats {

constexpr std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (!__builtin_add_overflow(a, b, &result)) return result;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

constexpr std::int64_t subtractSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (!__builtin_sub_overflow(a, b, &result)) return result;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace WexStats
