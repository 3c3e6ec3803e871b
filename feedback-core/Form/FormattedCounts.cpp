/*
 * Turns byte counts and durations into short display text. The two functions share no state, and
 * each works from the largest unit it needs down to a trimmed or joined string.
 */
#include "feedback-core/Form/FormattedCounts.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdlib>

namespace TellkitCore {

std::string formattedByteCount(std::int64_t bytes, ByteCountStyle style) {
    if (bytes == 0) return "Zero KB";
    const double base = style == ByteCountStyle::binary ? 1024.0 : 1000.0;
    // Converting to double before taking the absolute value keeps the most negative 64-bit count
    // from overflowing.
    const double magnitude = std::fabs(static_cast<double>(bytes));
    if (magnitude < base) return fmt::format("{} {}", bytes, magnitude == 1 ? "byte" : "bytes");

    static constexpr std::array<const char*, 6> kUnits = {"KB", "MB", "GB", "TB", "PB", "EB"};
    std::size_t unit = 0;
    double value = magnitude / base;
    // The division stops at EB, the last unit. With base 1000, 17179869184 becomes 17179869.184
    // KB, 17179.87 MB, then 17.18 GB.
    while (unit + 1 < kUnits.size() && value >= base) {
        value /= base;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    std::string number = fmt::format("{:.{}f}", value, decimals);
    // Only digits after a point may be trimmed: without this check "100" would shrink to "1".
    // "9.0" loses its zero and then its point.
    if (number.find('.') != std::string::npos) {
        while (number.ends_with('0')) number.pop_back();
        if (number.ends_with('.')) number.pop_back();
    }
    return fmt::format("{}{} {}", bytes < 0 ? "-" : "", number, kUnits[unit]);
}

std::optional<std::string> formattedUptime(double seconds) {
    // The upper bound keeps the cast below within the range of a 64-bit integer; a double outside
    // it would make the cast undefined.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e15) return std::nullopt;
    auto remaining = static_cast<std::int64_t>(seconds);
    const struct {
        std::int64_t length;
        const char* unit;
    } units[] = {{86400, "d"}, {3600, "hr"}, {60, "min"}, {1, "sec"}};
    std::string text;
    // Each unit takes what the larger ones left: 93784 gives 1d, then 7384 gives 2hr, 184 gives
    // 3min and 4sec remain.
    for (const auto& [length, name] : units) {
        const std::int64_t count = remaining / length;
        remaining %= length;
        if (count == 0) continue;
        if (!text.empty()) text += ' ';
        text += fmt::format("{}{}", count, name);
    }
    return text.empty() ? "0sec" : text;
}

} // namespace TellkitCore
