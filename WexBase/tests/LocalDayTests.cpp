#include "WexBase/LocalDay.hpp"

#include "testing/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

using WexBase::Date;

struct LocalDayCase {
    const char* zone;
    std::int64_t instant;      // Unix seconds inside the day
    std::int64_t start;        // the day's first instant
    std::int64_t next;         // the next day's first instant
    std::int64_t previous;     // the previous day's first instant
};

// Zones with 23- and 25-hour days, a half-hour offset and a day without midnight.
const LocalDayCase kLocalDayCases[] = {
    {"UTC", 1700000000, 1699920000, 1700006400, 1699833600},
    // Berlin, 2024-03-31: clocks go from 02:00 to 03:00, a 23-hour day.
    {"Europe/Berlin", 1711886400, 1711839600, 1711922400, 1711753200},
    // Berlin, 2024-10-27: clocks go from 03:00 back to 02:00, a 25-hour day.
    {"Europe/Berlin", 1730030400, 1729980000, 1730070000, 1729893600},
    // Kolkata, +5:30: 2024-06-01 starts at 2024-05-31 18:30 UTC.
    {"Asia/Kolkata", 1717243200, 1717180200, 1717266600, 1717093800},
    // Beirut, 2024-03-31: midnight jumps to 01:00, so the day starts at 01:00 (22:00 UTC the day before).
    {"Asia/Beirut", 1711886400, 1711836000, 1711918800, 1711749600},
    // The day before the jump ends where the jump day begins.
    {"Asia/Beirut", 1711800000, 1711749600, 1711836000, 1711663200},
};

class LocalDay : public ::testing::TestWithParam<LocalDayCase> {
protected:
    void SetUp() override {
        environment.set("TZ", std::string(GetParam().zone));
        ::tzset();
    }
    void TearDown() override {
        environment.set("TZ", std::nullopt);
        ::tzset();
    }
    WexTesting::ScopedEnvironment environment;
};

std::int64_t seconds(std::optional<Date> date) {
    EXPECT_TRUE(date);
    return date ? static_cast<std::int64_t>(date->unixTime()) : -1;
}

TEST_P(LocalDay, StartsAtTheFirstInstantOfTheLocalDate) {
    const auto& c = GetParam();
    const auto instant = Date::fromUnixTime(static_cast<double>(c.instant));
    EXPECT_EQ(seconds(WexBase::startOfLocalDay(instant)), c.start);
    EXPECT_EQ(seconds(WexBase::startOfNextLocalDay(instant)), c.next);
    EXPECT_EQ(seconds(WexBase::startOfLocalDay(instant, -1)), c.previous);
    // The start belongs to its own day, the instant before it to the previous one.
    EXPECT_EQ(seconds(WexBase::startOfLocalDay(Date::fromUnixTime(static_cast<double>(c.start)))), c.start);
    EXPECT_EQ(seconds(WexBase::startOfLocalDay(Date::fromUnixTime(static_cast<double>(c.start - 1)))), c.previous);
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalDay, ::testing::ValuesIn(kLocalDayCases));

} // namespace
