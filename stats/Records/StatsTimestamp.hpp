#pragma once

// Statistics times are whole Unix seconds (since 1970-01-01 00:00:00 UTC) in
// a signed 64-bit number; Date counts from 2001, 978,307,200 seconds later.
// Every time in batches, in the database and in the store's arithmetic is
// such a value.

#include "WexBase/Date.hpp"

#include <cstdint>
#include <optional>

namespace WexStats {

// The date's Unix seconds rounded to the nearest whole second, halves away
// from zero (12.5 gives 13, -12.5 gives -13). Absent for a date that is not
// finite or whose rounded seconds do not fit in 64 bits.
std::optional<std::int64_t> statsTimestamp(WexBase::Date date);

// Whether statsTimestamp() gives a value for the date.
inline bool isStatsInstant(WexBase::Date date) { return statsTimestamp(date).has_value(); }

} // namespace WexStats
