#pragma once

// Durations as numbers and as short text.

#include "platform/dispatch/Clock.hpp"

#include <chrono>
#include <string>

namespace WexFoundation {

// Attoseconds in one second (1e18), whatever the name suggests.
inline constexpr double secondsPerAttoSecond = 1e18;

// The duration as floating-point seconds.
inline double durationSeconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double>(duration).count();
}

// The duration in seconds and milliseconds with abbreviated unit names in the
// locale's words ("1 sec, 500 ms" in English), units that are zero left out,
// no fraction of a millisecond. The default locale comes from the
// environment (LANG and its family); `locale` names another one ("de_DE").
std::string formattedDuration(std::chrono::nanoseconds duration, const char* locale = nullptr);

// formattedDuration() of the time from the instant to now on the clock (one
// that keeps counting while the computer sleeps, unless another is given).
inline std::string formattedDurationToNow(platform::dispatch::Clock::TimePoint instant,
                                          const platform::dispatch::Clock& clock = platform::dispatch::Clock::boottime(),
                                          const char* locale = nullptr) {
    return formattedDuration(clock.now() - instant, locale);
}

} // namespace WexFoundation
