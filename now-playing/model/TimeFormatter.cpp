/*
 * Drops the fraction first, then splits the whole seconds by division; two shared formatters
 * differ in one flag.
 */
#include "now-playing/model/TimeFormatter.hpp"

#include <cmath>
#include <cstdint>
#include <fmt/format.h>

namespace WexNowPlaying {

const TimeFormatter& TimeFormatter::minutes() {
    static const TimeFormatter formatter(false);
    return formatter;
}

const TimeFormatter& TimeFormatter::hours() {
    static const TimeFormatter formatter(true);
    return formatter;
}

std::optional<std::string> TimeFormatter::string(double seconds) const {
    // Beyond 2^53 seconds whole numbers are no longer exact.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9007199254740992.0) return std::nullopt;
    const auto whole = static_cast<std::int64_t>(std::trunc(seconds));
    // The sign is taken after truncation, so -0.5 gives "0:00" without a minus.
    const char* sign = whole < 0 ? "-" : "";
    const std::int64_t total = whole < 0 ? -whole : whole;
    // 3725 seconds: 1 hour, 62 % 60 = 2 minutes, 5 seconds, so "1:02:05"; without hours "62:05".
    if (showsHours_) return fmt::format("{}{}:{:02}:{:02}", sign, total / 3600, total / 60 % 60, total % 60);
    return fmt::format("{}{}:{:02}", sign, total / 60, total % 60);
}

} // namespace WexNowPlaying
