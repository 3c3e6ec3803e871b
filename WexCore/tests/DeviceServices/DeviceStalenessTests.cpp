// Staleness of remembered devices: whole calendar days in the user's time
// zone (TZ), across the spring daylight-saving change of 2026-03-29.

#include "WexCore/DeviceServices/DeviceStaleness.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "testing/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using WexBase::Date;

// The UTC instant of a calendar date and time.
Date utcDate(int year, int month, int day, int hour, int minute = 0) {
    // Value initialisation zeroes the fields not set below, so the seconds are 0 and no stray
    // value shifts the instant.
    std::tm time{};
    // std::tm counts years from 1900 and months from 0, so 2026-04-03 is stored as 126 and 3.
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    // timegm reads the fields as UTC whatever TZ holds, whereas mktime would shift the instants
    // with the zone.
    return Date::fromUnixTime(static_cast<double>(timegm(&time)));
}

TEST(DeviceStaleness, CountsWholeCalendarDaysInTheUsersTimeZone) {
    // Noon in Berlin on 2026-04-03 (summer time, UTC+2).
    const Date now = utcDate(2026, 4, 3, 10);
    struct Case {
        const char* name;
        const char* zone;
        std::optional<Date> lastSeen;
        bool stale;
    };
    // Noon in Berlin is 11:00 UTC on 03-20 but 10:00 UTC on 04-03, so 14 calendar days pass in 335
    // hours, not 336. In UTC the same two instants are 13 days and 23 hours apart, which is not
    // yet stale.
    const std::vector<Case> cases = {
        {"13 days: noon on 03-21", "Europe/Berlin", utcDate(2026, 3, 21, 11), false},
        {"14 days over the change, 23 hours short of 14 x 24", "Europe/Berlin", utcDate(2026, 3, 20, 11), true},
        {"a minute short of 14 days", "Europe/Berlin", utcDate(2026, 3, 20, 11, 1), false},
        {"the same instants in UTC are 13 days", "UTC", utcDate(2026, 3, 20, 11), false},
        {"14 days in UTC", "UTC", utcDate(2026, 3, 20, 10), true},
        {"a year", "UTC", utcDate(2025, 4, 3, 10), true},
        {"no recorded date", "Europe/Berlin", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WexTesting::ScopedEnvironment environment;
        // TZ has to be in place before isStale runs, since the same two instants give different
        // answers in Berlin and in UTC.
        environment.set("TZ", c.zone);
        WexFoundation::DeviceDescription description;
        description.id = "HEADSET-1";
        std::vector<std::string> asked;
        const bool stale = WexCore::isStale(
            description, "HOST",
            [&](const WexFoundation::DeviceDescription& d) {
                // Keeping the ids lets the check below demand exactly one lookup, made with the
                // device's id and not with "HOST".
                asked.push_back(d.id);
                return c.lastSeen;
            },
            now);
        EXPECT_EQ(stale, c.stale);
        EXPECT_EQ(asked, std::vector<std::string>{"HEADSET-1"});
    }
}

TEST(DeviceStaleness, ThisComputersOwnDescriptionIsNeverStale) {
    WexTesting::ScopedEnvironment environment;
    environment.set("TZ", "UTC");
    WexFoundation::DeviceDescription description;
    description.id = "HOST";
    bool asked = false;
    EXPECT_FALSE(WexCore::isStale(
        description, "HOST",
        [&](const WexFoundation::DeviceDescription&) {
            asked = true;
            // This date lies years before now, so a false result has to come from the id matching
            // the host's.
            return std::optional<Date>(utcDate(2020, 1, 1, 0));
        },
        utcDate(2026, 4, 3, 10)));
    EXPECT_FALSE(asked) << "its last-seen date is now";
}

} // namespace
