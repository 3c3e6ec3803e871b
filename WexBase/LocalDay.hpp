#pragma once

// Local calendar days in the process's time zone (TZ, read by tzset). A day
// starts at its first instant: local midnight, or the first instant after a
// zone change that skips midnight. Days may last 23, 24 or 25 hours.
//
//   const auto today = WexBase::startOfLocalDay(Date::now());
//   const auto tomorrow = WexBase::startOfNextLocalDay(Date::now());

#include "WexBase/Date.hpp"

#include <optional>

namespace WexBase {

// The start of the local day `addingDays` calendar days after the day that
// holds the instant (negative goes back); none when the C library cannot
// represent it. Whole seconds: any fraction of the instant is dropped.
std::optional<Date> startOfLocalDay(Date instant, int addingDays = 0);

// The start of the local day after the one that holds the instant.
inline std::optional<Date> startOfNextLocalDay(Date instant) { return startOfLocalDay(instant, 1); }

} // namespace WexBase
