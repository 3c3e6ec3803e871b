#pragma once

// The timestamp texts of log lines and log-archive names.

#include "WexFoundation/Base.hpp"
#include "WexBase/Date.hpp"

#include <string>

namespace WexFoundation {

// The short date and medium time style of the user's locale (in United States
// English "3/5/24, 2:07:09 PM"). With milliseconds, ".SSS" follows the seconds.
std::string formattedForLog(const Date& date, bool includingMilliseconds = false);

// "dd-MM-yyyy_HH;mm" in local time, whatever the user's locale: "05-03-2024_14;07".
std::string formattedForFilename(const Date& date);

// The time of day in the long time style of the user's locale, no date part
// ("2:07:09 PM GMT+1"); the formatter takes the locale current when first used.
std::string formattedTimeForLog(const Date& date);

// The time from `since` to `date`: under 60 s three decimals and no unit
// ("12.345", negative intervals too), from 60 s on whole minutes and seconds
// ("2m5s", an hour and a second is "60m1s"); an interval that is not a number gives "0m0s".
std::string formattedTimeInterval(const Date& date, const Date& since);

} // namespace WexFoundation
