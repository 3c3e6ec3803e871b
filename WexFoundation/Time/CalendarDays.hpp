#pragma once

// Whole calendar days between two dates in the user's current time zone (the
// TZ environment variable, else the system's zone, read at each call), the
// way a calendar counts them: a day that a daylight-saving change made 23 or
// 25 hours long is still one day.
//
//   wholeCalendarDays(lastSeen, Date::now());   // 14 from noon on the 1st to noon on the 15th

#include "WexBase/Date.hpp"

#include <cstdint>
#include <optional>

namespace WexFoundation {

// The most days that can be added to `from` without passing `to` (negative
// when `to` is earlier); none when the calendar cannot tell.
std::optional<std::int64_t> wholeCalendarDays(WexBase::Date from, WexBase::Date to);

} // namespace WexFoundation
