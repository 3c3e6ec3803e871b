#include "WexBase/LocalDay.hpp"

#include <cmath>
#include <ctime>
#include <tuple>

namespace WexBase {

namespace {

using CalendarDate = std::tuple<int, int, int>; // year - 1900, month 0-11, day 1-31

std::optional<CalendarDate> localDate(std::time_t instant) {
    std::tm local{};
    if (!::localtime_r(&instant, &local)) return std::nullopt;
    return CalendarDate{local.tm_year, local.tm_mon, local.tm_mday};
}

// The date `days` after the given one, by plain calendar arithmetic (no zone).
std::optional<CalendarDate> addingDays(const CalendarDate& date, int days) {
    std::tm fields{};
    std::tie(fields.tm_year, fields.tm_mon, fields.tm_mday) = date;
    fields.tm_mday += days;
    fields.tm_hour = 12;
    const std::time_t noon = ::timegm(&fields);
    std::tm normal{};
    if (!::gmtime_r(&noon, &normal)) return std::nullopt;
    return CalendarDate{normal.tm_year, normal.tm_mon, normal.tm_mday};
}

// True when the instant's local date is the date or later.
bool reaches(std::time_t instant, const CalendarDate& date) {
    const auto local = localDate(instant);
    return local && *local >= date;
}

std::optional<std::time_t> firstInstantOf(const CalendarDate& date) {
    std::tm fields{};
    std::tie(fields.tm_year, fields.tm_mon, fields.tm_mday) = date;
    fields.tm_isdst = -1;
    const std::time_t guess = std::mktime(&fields);
    if (guess == static_cast<std::time_t>(-1)) return std::nullopt;
    if (reaches(guess, date) && !reaches(guess - 1, date)) return guess;
    // Midnight does not exist that day (or mktime settled on the other side of
    // a zone change): look for the first instant of the date near the guess.
    constexpr std::time_t kReach = 26 * 3600;
    std::time_t before = guess - kReach;
    std::time_t after = guess + kReach;
    if (reaches(before, date) || !reaches(after, date)) return guess;
    while (after - before > 1) {
        const std::time_t middle = before + (after - before) / 2;
        (reaches(middle, date) ? after : before) = middle;
    }
    return after;
}

} // namespace

std::optional<Date> startOfLocalDay(Date instant, int addingDayCount) {
    const double unix = std::floor(instant.unixTime());
    if (!std::isfinite(unix) || std::fabs(unix) > 1e15) return std::nullopt;
    const auto today = localDate(static_cast<std::time_t>(unix));
    if (!today) return std::nullopt;
    const auto target = addingDays(*today, addingDayCount);
    if (!target) return std::nullopt;
    const auto start = firstInstantOf(*target);
    if (!start) return std::nullopt;
    return Date::fromUnixTime(static_cast<double>(*start));
}

} // namespace WexBase
