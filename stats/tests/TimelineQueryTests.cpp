/*
 * Checks how the store cuts a range into buckets and what it puts in each: seconds per audio state
 * and one folded battery sample per part. Rows are written for a device through the fixture's
 * helpers, then read back through the store's timeline. The tests cover rounding and empty ranges,
 * bucket boundaries, folding rules, devices with several keys, the bucket limit and times near the
 * ends of the 64-bit range.
 */
#include "QueryStoreSupport.hpp"

#include "stats/Records/StatsTimestamp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace WexStats;
using namespace StatsTesting;
using WexFoundation::Battery;

namespace TimelineQueryTesting {

using S = StatsSignal;

class TimelineQuery : public QueryTest {
protected:
    // The start and end may have fractions, which lets tests check the rounding as well as the
    // untouched range in the answer.
    StatsTimeline timeline(const std::string& identifier, double start, double end, std::int64_t width) {
        return store->timeline(identifier, StatsRange{.start = at(start), .end = at(end), .bucketSeconds = width});
    }
    static std::vector<double> startsOf(const StatsTimeline& timeline) {
        std::vector<double> starts;
        for (const auto& bucket : timeline.buckets) starts.push_back(bucket.start.unixTime());
        return starts;
    }
};

TEST_F(TimelineQuery, CutsTheSpanIntoWholeSecondBucketsAndKeepsTheRangeAsAsked) {
    // "A" is known, so its empty answers come from the range or the width and not from a missing
    // device.
    keyOf("A");
    struct Case {
        const char* name;
        std::string identifier;
        double start;
        double end;
        std::int64_t width;
        std::vector<double> starts;
    };
    // The start is rounded to a whole second first and the buckets are then counted from it, so
    // 1000.5 gives 1001, 1101 and 1201. An unusable range or width gives no buckets and no error.
    const Case cases[] = {
        {"three buckets, the last one short", "A", 1000, 1250, 100, {1000, 1100, 1200}},
        {"a half second rounds away from zero", "A", 1000.5, 1250, 100, {1001, 1101, 1201}},
        {"less than half rounds down", "A", 999.4, 1250, 100, {999, 1099, 1199}},
        {"a width beyond the span", "A", 1000, 1250, 1000, {1000}},
        {"end equal to start", "A", 1000, 1000, 100, {}},
        {"end before start", "A", 1000, 900, 100, {}},
        {"width 0", "A", 1000, 1250, 0, {}},
        {"width -1", "A", 1000, 1250, -1, {}},
        {"unknown device", "NOBODY", 1000, 1250, 100, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto answer = timeline(test.identifier, test.start, test.end, test.width);
        EXPECT_EQ(startsOf(answer), test.starts);
        // The answer repeats the range exactly as asked: the start stays 1000.5 although the first
        // bucket begins at 1001.
        EXPECT_EQ(answer.range, (StatsRange{.start = at(test.start), .end = at(test.end), .bucketSeconds = test.width}));
    }
}

// Events on an inner boundary open the later bucket, instants there close the
// earlier one too, and the battery read leaves out the end.
TEST_F(TimelineQuery, CreditsAudioStatesPerBucketAndFoldsBatteryRowsBeforeTheEnd) {
    const auto key = keyOf("A");
    event(key, 1000, S::audioState, 1);
    observation(key, 1050, 0, 80);
    // On the boundary at 1100 listening ends and a call begins. The first bucket gets its full 100
    // s of listening, and the second gets 50 s of call and then 50 s of idle.
    event(key, 1100, S::audioState, 3);
    observation(key, 1100, 0, 79);
    event(key, 1150, S::audioState, 0);
    event(key, 1200, S::audioState, 2);
    observation(key, 1200, 0, 78);
    // An event on the end of the range earns nothing, so the last bucket shows 50 s of call from
    // 1200 and no listening.
    event(key, 1250, S::audioState, 1);
    // Would pull the last bucket's minimum down to 10 if the battery read included the end.
    observation(key, 1250, 0, 10);

    const auto answer = timeline("A", 1000, 1250, 100);
    ASSERT_EQ(answer.buckets.size(), 3U);
    // A bucket with a single row has that row's level as first, last, minimum, maximum and
    // average.
    const auto sample = [](std::int64_t level) {
        return StatsTimelinePartSample{.part = Battery::Position::main, .levelFirst = level, .levelLast = level,
                                       .levelMin = level, .levelMax = level, .levelAverage = level,
                                       .isMostlyCharging = false, .isReliable = true, .sampleCount = 1};
    };
    const StatsTimelineBucket expected[] = {
        {.start = at(1000), .parts = {sample(80)}, .listeningSeconds = 100, .callSeconds = 0, .idleSeconds = 0},
        {.start = at(1100), .parts = {sample(79)}, .listeningSeconds = 0, .callSeconds = 50, .idleSeconds = 50},
        {.start = at(1200), .parts = {sample(78)}, .listeningSeconds = 0, .callSeconds = 50, .idleSeconds = 0},
    };
    for (std::size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(answer.buckets[index], expected[index]);
    }
}

TEST_F(TimelineQuery, FoldsEachBucketsRowsPerPart) {
    // The defaults describe a reliable row that is not charging, so a case names these fields just
    // where they matter.
    struct Row {
        std::int32_t part;
        std::int32_t level;
        std::int32_t chargeState = 0;
        std::int32_t quality = 0;
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<StatsTimelinePartSample> samples;
    };
    const auto reliable = [](Battery::Position part, std::int64_t first, std::int64_t last, std::int64_t min,
                             std::int64_t max, std::int64_t average, bool charging, std::int64_t count) {
        return StatsTimelinePartSample{.part = part, .levelFirst = first, .levelLast = last, .levelMin = min,
                                       .levelMax = max, .levelAverage = average, .isMostlyCharging = charging,
                                       .isReliable = true, .sampleCount = count};
    };
    // Averages drop the fraction: 151 / 3 gives 50 and 46 / 4 = 11.5 gives 11. Qualities 1, 2 and
    // 4 make a row unreliable, 8 does not, so 60, 5 and 58 average 59 while the count stays 3.
    // Charge states 1, 2 and 3 count as charging, and more than half of the rows must have one.
    // Samples come in part order, the case before the right bud, whatever the order of the rows.
    const Case cases[] = {
        {"levels 50, 50, 51 average 50", {{2, 50}, {2, 50}, {2, 51}},
         {reliable(Battery::Position::leftBud, 50, 51, 50, 51, 50, false, 3)}},
        {"only unreliable rows: all levels 0",
         {{1, 40, 0, 1}, {1, 30, 0, 2}, {1, 20, 0, 4}},
         {{.part = Battery::Position::chargingCase, .isReliable = false, .sampleCount = 3}}},
        {"an unreliable row counts but does not move the levels", {{0, 60, 0, 0}, {0, 5, 0, 4}, {0, 58, 0, 8}},
         {reliable(Battery::Position::main, 60, 58, 58, 60, 59, false, 3)}},
        {"two of four charging is not mostly", {{0, 10, 1}, {0, 11, 1}, {0, 12, 0}, {0, 13, 0}},
         {reliable(Battery::Position::main, 10, 13, 10, 13, 11, false, 4)}},
        {"three of four charging is mostly", {{0, 10, 1}, {0, 11, 3}, {0, 12, 2}, {0, 13, 0}},
         {reliable(Battery::Position::main, 10, 13, 10, 13, 11, true, 4)}},
        {"parts 4 and -1 are dropped, the rest by part", {{4, 10}, {3, 20}, {-1, 30}, {1, 40}},
         {reliable(Battery::Position::chargingCase, 40, 40, 40, 40, 40, false, 1),
          reliable(Battery::Position::rightBud, 20, 20, 20, 20, 20, false, 1)}},
    };
    int device = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string identifier = "DEVICE-" + std::to_string(device++);
        const auto key = keyOf(identifier);
        std::int64_t ts = 1000;
        // Rising times fix which row is first and which is last. A handful of seconds from 1000
        // stays well inside the single bucket of 1000 s.
        for (const Row& row : test.rows) observation(key, ts++, row.part, row.level, row.chargeState, row.quality);
        const auto answer = timeline(identifier, 1000, 2000, 1000);
        ASSERT_EQ(answer.buckets.size(), 1U);
        EXPECT_EQ(answer.buckets[0].parts, test.samples);
    }
}

// Keys of one device merge: their events in one replay, the starting state
// from the latest earlier event (the key read first on a tie).
TEST_F(TimelineQuery, StartsFromTheLatestEarlierEventOverAllKeys) {
    // Time and value of one audio event per key, then the seconds expected in the single bucket.
    struct Case {
        const char* name;
        std::int64_t firstAt, firstValue, secondAt, secondValue;
        std::int64_t listening, call;
    };
    // Value 1 shows up as listening and 2 as call, so the column that gets the 100 s tells which
    // key supplied the starting state.
    const Case cases[] = {
        {"the later event of the second key", 900, 1, 950, 2, 0, 100},
        {"the later event of the first key", 950, 1, 900, 2, 100, 0},
        {"a tie goes to the first key", 950, 1, 950, 2, 100, 0},
    };
    int device = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string first = "FIRST-" + std::to_string(device);
        const std::string second = "SECOND-" + std::to_string(device++);
        const auto keys = keysOf({first, second});
        // Both events lie before the range, which leaves the starting state as the only source of
        // audio seconds.
        event(keys[0], test.firstAt, S::audioState, test.firstValue);
        event(keys[1], test.secondAt, S::audioState, test.secondValue);
        observation(keys[0], 1000, 0, 50);
        observation(keys[1], 1100, 0, 50);
        const auto answer = timeline(first, 1000, 1100, 100);
        ASSERT_EQ(answer.buckets.size(), 1U);
        EXPECT_EQ(answer.buckets[0].listeningSeconds, test.listening);
        EXPECT_EQ(answer.buckets[0].callSeconds, test.call);
    }
}

TEST_F(TimelineQuery, RefusesMoreThanTenThousandBuckets) {
    keyOf("A");
    // The limit itself is still allowed; one bucket more is refused.
    EXPECT_EQ(timeline("A", 0, 10000, 1).buckets.size(), 10000U);
    // Catches just the limit error. An exception of another type would leave the test body and
    // fail it.
    const auto tooMany = errorOf<StatsTimelineLimitError>([&] { timeline("A", 0, 10001, 1); });
    ASSERT_TRUE(tooMany);
    EXPECT_EQ(tooMany->errorDescription(), "Timeline of 10001 buckets exceeds the limit of 10000");
    // 365 days of one-second buckets. The message gives the full number asked for, not a number
    // cut off at the limit.
    const auto year = errorOf<StatsTimelineLimitError>([&] { timeline("A", 0, 31536000, 1); });
    ASSERT_TRUE(year);
    EXPECT_EQ(year->errorDescription(), "Timeline of 31536000 buckets exceeds the limit of 10000");
}

// Times at the ends of the 64-bit range: the bucket ends and the battery
// bucket stop at the range instead of wrapping.
TEST_F(TimelineQuery, BucketsNearTheEndsOfTheTimeRangeDoNotWrap) {
    const auto key = keyOf("A");
    observation(key, 1000, 0, 42);
    // The span is 1.8e19 s long, more than a signed 64-bit number holds, so even end minus start
    // would overflow.
    const double start = -9.0e18;
    const double end = 9.0e18;
    const std::int64_t width = 4'000'000'000'000'000'000;
    const auto answer = timeline("A", start, end, width);
    // The starts are -9e18, -5e18, -1e18, 3e18 and 7e18. A full width after the last would reach
    // 1.1e19, beyond the 64-bit range, so that bucket has to stop early.
    ASSERT_EQ(answer.buckets.size(), 5U);
    std::int64_t bucketStart = *statsTimestamp(at(start));
    for (std::size_t index = 0; index < answer.buckets.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(statsTimestamp(answer.buckets[index].start), bucketStart);
        // True for the third bucket alone, from -1e18 to 3e18. Comparing the start first keeps the
        // subtraction away from buckets that begin after the row.
        const bool holdsRow = bucketStart <= 1000 && 1000 - bucketStart < width;
        EXPECT_EQ(answer.buckets[index].parts.size(), holdsRow ? 1U : 0U);
        // Stepping on after the last bucket would overflow the test's own counter, 7e18 + 4e18.
        if (index + 1 < answer.buckets.size()) bucketStart += width;
    }
}

} // namespace TimelineQueryTesting
