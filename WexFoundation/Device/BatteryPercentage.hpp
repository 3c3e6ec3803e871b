#pragma once

// Battery percentages as log texts show them: the level times 100, cut
// toward zero to a whole number, never rounded (0.29 gives 28).

#include <cmath>
#include <cstdint>
#include <optional>

namespace WexFoundation {

// None when the product is not a finite number within the 64-bit range, where
// converting it to an integer would be undefined.
inline std::optional<std::int64_t> truncatedBatteryPercentage(double level) {
    const double percent = level * 100;
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(percent) || percent >= limit || percent < -limit) return std::nullopt;
    return static_cast<std::int64_t>(percent);
}

} // namespace WexFoundation
