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

} // namespace WexFoundation
