#include "WexFoundation/Time/Duration.hpp"
#include "WexFoundation/Version/AppVersion.hpp"

#include <gtest/gtest.h>

namespace {

using namespace WexFoundation;
using namespace std::chrono_literals;

TEST(AppVersion, BuildNumberIsAStrictDecimalInteger) {
    EXPECT_EQ(appBuildNumber("1234"), 1234);
    EXPECT_EQ(appBuildNumber("12a"), -1);
    EXPECT_EQ(appBuildNumber(""), -1);
    EXPECT_EQ(appBuildNumber(" 12"), -1);
    EXPECT_EQ(appShortVersionString("2.7.1"), "2.7.1");
    EXPECT_EQ(appShortVersionString(""), "Unknown");
}

TEST(Duration, SecondsAndShortText) {
    EXPECT_EQ(durationSeconds(1500ms), 1.5);
    EXPECT_EQ(secondsPerAttoSecond, 1e18);
    EXPECT_EQ(formattedDuration(1500ms, "en_US"), "1 sec, 500 ms");
    EXPECT_EQ(formattedDuration(2s, "en_US"), "2 sec");
    EXPECT_EQ(formattedDuration(250ms, "en_US"), "250 ms");
    EXPECT_EQ(formattedDuration(0ms, "en_US"), "0 sec");
    EXPECT_EQ(formattedDuration(1999999us, "en_US"), "2 sec");

    platform::dispatch::ManualClock clock;
    const auto start = clock.now();
    clock.advance(3250ms);
    EXPECT_EQ(formattedDurationToNow(start, clock, "en_US"), "3 sec, 250 ms");
}

} // namespace
