#include "WexCore/HostSwap/HostSwapReplayGuard.hpp"

#include <gtest/gtest.h>

#include <cmath>

using WexCore::HostSwapReplayGuard;

namespace {

WexBase::Date at(double seconds) { return WexBase::Date{seconds}; }

} // namespace

TEST(HostSwapReplayGuard, RefusesRepeatedAndStaleMessages) {
    HostSwapReplayGuard guard;
    EXPECT_TRUE(guard.accept("A", 1000, at(1000)));
    EXPECT_FALSE(guard.accept("A", 1000, at(1001))) << "replayed";
    EXPECT_FALSE(guard.accept("A", 1050, at(1051))) << "replayed with another timestamp";
    EXPECT_FALSE(guard.accept("B", 1000 - 121, at(1000))) << "too old";
    EXPECT_FALSE(guard.accept("C", 1000 + 121, at(1000))) << "too far ahead";
    EXPECT_FALSE(guard.accept("D", std::nan(""), at(1000))) << "no time";
    EXPECT_TRUE(guard.accept("B", 1000 - 120, at(1000))) << "a refused stale id is not remembered";
}

// Ids are forgotten by their own timestamps once twice the window has passed,
// whatever order they came in; younger ones are kept.
TEST(HostSwapReplayGuard, ForgetsOnlyIdsOlderThanTwiceTheWindow) {
    HostSwapReplayGuard guard;
    ASSERT_TRUE(guard.accept("late", 1110, at(1000)));
    ASSERT_TRUE(guard.accept("early", 1000, at(1000)));
    ASSERT_TRUE(guard.accept("young", 1200, at(1200)));

    // 1241: "early" (1000) is past 240 s, "late" (1110) and "young" are not.
    EXPECT_TRUE(guard.accept("probe1", 1241, at(1241)));
    EXPECT_FALSE(guard.accept("late", 1241, at(1241)));
    EXPECT_FALSE(guard.accept("young", 1241, at(1241)));
    EXPECT_TRUE(guard.accept("early", 1241, at(1241))) << "forgotten, and fresh again";

    // 1351: "late" goes too; "young" stays until 1440.
    EXPECT_TRUE(guard.accept("late", 1351, at(1351)));
    EXPECT_FALSE(guard.accept("young", 1351, at(1351)));
    EXPECT_FALSE(guard.accept("early", 1351, at(1351))) << "remembered again at 1241";
}
