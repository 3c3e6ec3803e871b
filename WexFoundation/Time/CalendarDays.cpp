#include "WexFoundation/Time/CalendarDays.hpp"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <memory>

namespace WexFoundation {

namespace {

// ICU counts milliseconds since 1970.
UDate icuDate(WexBase::Date date) { return date.unixTime() * 1000.0; }

} // namespace

std::optional<std::int64_t> wholeCalendarDays(WexBase::Date from, WexBase::Date to) {
    UErrorCode status = U_ZERO_ERROR;
    // Detected afresh, so a zone the user changed since start-up counts.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::TimeZone::detectHostTimeZone(), status));
    if (U_FAILURE(status) || !calendar) return std::nullopt;
    calendar->setTime(icuDate(from), status);
    const std::int32_t days = calendar->fieldDifference(icuDate(to), UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    return days;
}

} // namespace WexFoundation
