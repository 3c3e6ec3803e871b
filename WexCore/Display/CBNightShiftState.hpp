#pragma once

// The night light's status as the brightness client keeps it: whether the
// user enabled it, whether it is on now, whether the sun schedule is
// supported, the raw mode (0 manual, 1 sun, 2 scheduled; other values are
// carried as they come) and the schedule's two times. `flags` is carried and
// never interpreted.

#include <cstdint>
#include <string>

namespace WexCore {

using CBNightShiftMode = std::int32_t;

struct CBNightShiftTime {
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    friend bool operator==(const CBNightShiftTime&, const CBNightShiftTime&) = default;
};

struct CBNightShiftSchedule {
    CBNightShiftTime fromTime;
    CBNightShiftTime toTime;
    friend bool operator==(const CBNightShiftSchedule&, const CBNightShiftSchedule&) = default;
};

struct CBNightShiftState {
    bool isUserEnabled = false;
    bool isEnabled = false;
    bool isSunSchedulingSupported = false;
    CBNightShiftMode mode = 0;
    CBNightShiftSchedule schedule;
    std::uint64_t flags = 0;

    friend bool operator==(const CBNightShiftState&, const CBNightShiftState&) = default;
};

// "Manual", "Sun", "Scheduled", else "Unknown".
std::string NightShiftModeToString(CBNightShiftMode mode);
// "🟠 User Enabled: 1, Enabled: 0, Mode: Sun".
std::string NightShiftStateToString(const CBNightShiftState& state);

} // namespace WexCore
