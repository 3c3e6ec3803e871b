#include "StoreWriteSupport.hpp"

#include "stats/Records/StatsTimestamp.hpp"
#include "WexBase/LocalDay.hpp"
#include "testing/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

using namespace WexStats;
using namespace StatsTesting;

namespace RollupTesting {

using S = StatsSignal;

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
// 2025-12-15 00:00 UTC.
constexpr std::int64_t kDayStart = 1765756800;

std::int64_t signalNumber(S signal) { return WexFoundation::rawValue(signal); }

// The process's zone for one test; the old one comes back afterwards.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        environment_.emplace();
        environment_->set("TZ", std::string(zone));
        ::tzset();
    }
    ~ScopedZone() {
        environment_.reset();
        ::tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<WexTesting::ScopedEnvironment> environment_;
};

class Rollups : public StoreTest {
protected:
    // A store with devices "A", "B" ... as keys 1, 2 ...
    std::unique_ptr<StatsStore> storeWithDevices(int count) {
        auto store = openStore();
        for (int index = 0; index < count; ++index) {
            store->deviceKey(record(std::string(1, static_cast<char>('A' + index))), kDayStart);
        }
        return store;
    }

    static void event(SQLiteConnection& c, std::int64_t key, std::int64_t ts, S signal, std::int64_t value,
                      std::int64_t seq = 0) {
        c.run("INSERT INTO event (device_key, ts, signal, value, seq) VALUES (?, ?, ?, ?, ?)",
              {key, ts, signalNumber(signal), value, seq});
    }
    static void observation(SQLiteConnection& c, std::int64_t key, std::int64_t ts, std::int32_t part,
                            std::int32_t level, std::int32_t chargeState = 0, std::int32_t quality = 0) {
        c.run("INSERT INTO battery_obs (device_key, part, ts, level, charge_state, quality) VALUES (?, ?, ?, ?, ?, ?)",
              {key, part, ts, level, chargeState, quality});
    }
    static void setMeta(SQLiteConnection& c, const std::string& key, std::int64_t value) {
        c.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", {key, value});
    }
    static std::optional<std::int64_t> meta(SQLiteConnection& c, const std::string& key) {
        return c.queryInt64("SELECT value FROM meta WHERE key = ?", {key});
    }
    static std::vector<std::string> rollupRows(SQLiteConnection& c) {
        auto rows = rowsOf(c, "SELECT * FROM rollup_hour ORDER BY device_key, hour");
        for (auto& row : rowsOf(c, "SELECT * FROM rollup_hour_part ORDER BY device_key, part, hour")) {
            rows.push_back("part " + row);
        }
        return rows;
    }
};

std::string joined(std::initializer_list<std::int64_t> values) {
    std::string text;
    for (const auto value : values) text += (text.empty() ? "" : "|") + std::to_string(value);
    return text;
}


TEST_F(Rollups, OnlyHoursWithDataAreRolledUpAndAStoredZeroIsSearchedAgain) {
    const ScopedZone zone("UTC");
    *now = kDayStart + 20 * kHour + 1800;
    const auto store = storeWithDevices(2);
    const auto c = raw();
    event(*c, 1, kDayStart + 10 * kHour + 900, S::hostConnection, 1);
    observation(*c, 1, kDayStart + 10 * kHour + 900, 1, 80);
    observation(*c, 1, kDayStart + 10 * kHour + 1200, 1, 78);
    event(*c, 1, kDayStart + 14 * kHour + 2400, S::hostConnection, 0);

    onStoreQueue(*store, [&] { store->rollUpHours(); });
    EXPECT_EQ(rowsOf(*c, "SELECT device_key, hour FROM rollup_hour"),
              (std::vector<std::string>{joined({1, kDayStart + 10 * kHour}), joined({1, kDayStart + 14 * kHour})}));
    EXPECT_EQ(meta(*c, StatsStore::hourWatermarkKey(1)), kDayStart + 20 * kHour);
    EXPECT_FALSE(meta(*c, StatsStore::hourWatermarkKey(2))) << "a device without rows gets no watermark";
    const auto first = rollupRows(*c);
    ASSERT_EQ(first.size(), 3U);

    // A watermark of 0 counts as missing: the hours are found and written again, the same.
    setMeta(*c, StatsStore::hourWatermarkKey(1), 0);
    c->run("DELETE FROM rollup_hour");
    onStoreQueue(*store, [&] { store->rollUpHours(); });
    EXPECT_EQ(rollupRows(*c), first);
    // Rolling up hours already written replaces them with identical rows.
    onStoreQueue(*store, [&] {
        for (const auto hour : {kDayStart + 10 * kHour, kDayStart + 14 * kHour}) store->rollUpHour(1, hour);
    });
    EXPECT_EQ(rollupRows(*c), first);
}

TEST_F(Rollups, AnEventAtTheEndOfAnHourCountsOnceInTheNextHour) {
    const auto store = storeWithDevices(1);
    const auto c = raw();
    const std::int64_t h = kDayStart + 8 * kHour;
    event(*c, 1, h + 600, S::hostConnection, 1);
    event(*c, 1, h + 600, S::lidOpen, 0);
    observation(*c, 1, h + 1800, 1, 50);
    event(*c, 1, h + kHour, S::hostConnection, 0);
    event(*c, 1, h + kHour, S::lidOpen, 1);

    onStoreQueue(*store, [&] {
        store->rollUpHour(1, h);
        store->rollUpHour(1, h + kHour);
    });
    // Hour h keeps the seconds up to its end; the transitions at its end belong to the next hour only.
    EXPECT_EQ(rowsOf(*c, "SELECT hour, connected_s, lid_opens, disconnects FROM rollup_hour ORDER BY hour"),
              (std::vector<std::string>{joined({h, 3000, 0, 0}), joined({h + kHour, 0, 1, 1})}));
}

TEST(BatteryPartAggregates, ChargingIsCappedPerGapAndAnUnreliableSampleBreaksTheChain) {
    using Row = BatteryPartAggregate::Row;
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<BatteryPartAggregate> expected;
    };
    const Case cases[] = {
        {"charging credited to the next sample, each gap capped",
         {{1, 0, 50, 1, 0}, {1, 100, 52, 1, 0}, {1, 5000, 60, 0, 0}, {1, 9000, 58, 0, 0}},
         {{.part = 1, .levelMin = 50, .levelMax = 60, .levelFirst = 50, .levelLast = 58, .chargingSeconds = 2200,
           .drained = 2, .charged = 10, .sampleCount = 4, .reliableCount = 4}}},
        {"an unreliable sample breaks the chain but counts",
         {{1, 0, 80, 0, 0}, {1, 10, 70, 0, 1}, {1, 20, 60, 0, 0}, {1, 30, 55, 0, 0}},
         {{.part = 1, .levelMin = 55, .levelMax = 80, .levelFirst = 80, .levelLast = 55, .chargingSeconds = 0,
           .drained = 5, .charged = 0, .sampleCount = 4, .reliableCount = 3}}},
        {"parts ascending; a part of unreliable samples only has levels 0",
         {{3, 0, 40, 1, 4}, {2, 5, 90, 0, 0}, {3, 50, 45, 0, 2}},
         {{.part = 2, .levelMin = 90, .levelMax = 90, .levelFirst = 90, .levelLast = 90, .sampleCount = 1,
           .reliableCount = 1},
          {.part = 3, .chargingSeconds = 50, .sampleCount = 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(aggregateBatteryParts(c.rows, 2100), c.expected) << c.name;
}

TEST_F(Rollups, ABudgetStopResumesNextRunAndHoldsBackTheDays) {
    const ScopedZone zone("Europe/Berlin");
    const std::int64_t start = kDayStart - 100 * kDay;
    const int hours = StatsStore::kHourBudget + 100;
    // Past 90 days, so pruning would reach the first rows.
    *now = start + 100 * kDay;
    const auto store = storeWithDevices(2);
    const auto c = raw();
    withTransaction(*c, [&] {
        for (int index = 0; index < hours; ++index) event(*c, 1, start + index * kHour + 60, S::lidOpen, index % 2);
        observation(*c, 2, start + 600, 1, 70);
    });

    store->runMaintenance();
    EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM rollup_hour WHERE device_key = 1"), StatsStore::kHourBudget);
    EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM rollup_hour WHERE device_key = 2"), 0);
    EXPECT_EQ(meta(*c, StatsStore::hourWatermarkKey(1)), start + StatsStore::kHourBudget * kHour);
    // Device 2 has not passed its first day, so no day is rolled up, and its
    // raw rows (older than 90 days) are not pruned.
    EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM rollup_day"), 0);
    EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM battery_obs"), 1);
    EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM event WHERE device_key = 1"), hours);

    store->runMaintenance();
    EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM rollup_hour WHERE device_key = 1"), hours);
    EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM rollup_hour WHERE device_key = 2"), 1);
    EXPECT_EQ(meta(*c, "rollup_day_last"),
              statsTimestamp(*WexBase::startOfLocalDay(WexBase::Date::fromUnixTime(static_cast<double>(*now)))));
    EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM rollup_day WHERE device_key = 2"), 1);
    // Every lid opening of the hours reaches the days once.
    EXPECT_EQ(value(*c, "SELECT SUM(lid_opens) FROM rollup_day WHERE device_key = 1"),
              value(*c, "SELECT SUM(lid_opens) FROM rollup_hour WHERE device_key = 1 AND hour < "
                            "(SELECT value FROM meta WHERE key = 'rollup_day_last')"));
}

TEST_F(Rollups, ADaySumsTheHoursOfItsLocalDate) {
    struct Case {
        const char* zone;
        std::int64_t instant;
        std::int64_t hours;
    };
    const Case cases[] = {
        {"Europe/Berlin", 1711886400, 23}, // 2024-03-31
        {"Europe/Berlin", 1730030400, 25}, // 2024-10-27
        {"Asia/Kolkata", 1717243200, 24},  // 2024-06-01, starting at 18:30 UTC
        {"Asia/Beirut", 1711886400, 23},   // 2024-03-31, starting at 01:00 local
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.zone);
        const ScopedZone zone(testCase.zone);
        const auto url = library() / (std::string("days-") + std::to_string(&testCase - cases) + ".sqlite");
        *now = testCase.instant + 5 * kDay;
        const auto store = openStoreAt(url);
        store->deviceKey(record("A"), testCase.instant);
        const auto c = std::make_unique<SQLiteConnection>(url.string(), 5000);
        const auto day = statsTimestamp(*WexBase::startOfLocalDay(WexBase::Date::fromUnixTime(static_cast<double>(testCase.instant))));
        ASSERT_TRUE(day);
        for (std::int64_t hour = *day - *day % kHour - 2 * kHour; hour < *day + 27 * kHour; hour += kHour) {
            c->run("INSERT INTO rollup_hour (device_key, hour, connected_s) VALUES (1, ?, 1)", {hour});
        }
        setMeta(*c, StatsStore::hourWatermarkKey(1), *now);
        setMeta(*c, "rollup_day_last", *day);
        onStoreQueue(*store, [&] { store->rollUpDays(); });
        EXPECT_EQ(value(*c, "SELECT connected_s FROM rollup_day WHERE day = " + std::to_string(*day)),
                  testCase.hours);
    }
}

TEST_F(Rollups, DayPartRowsMergeTheirHoursInOrder) {
    const ScopedZone zone("UTC");
    const auto store = storeWithDevices(1);
    const auto c = raw();
    const auto part = [&](std::int64_t hour, std::int32_t p, std::initializer_list<std::int64_t> values) {
        std::vector<SQLiteValue> bound{std::int64_t{1}, p, hour};
        for (const auto v : values) bound.emplace_back(v);
        c->run("INSERT INTO rollup_hour_part (device_key, part, hour, level_min, level_max, level_first, level_last, "
               "charging_s, drained_pct, charged_pct, sample_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               bound);
    };
    part(kDayStart + 5 * kHour, 1, {30, 90, 30, 90, 200, 0, 60, 3});
    part(kDayStart, 1, {60, 80, 80, 60, 100, 20, 0, 5});
    part(kDayStart + kHour, 1, {40, 70, 70, 40, 0, 30, 10, 4});
    part(kDayStart + 2 * kHour, 2, {0, 0, 0, 0, 0, 0, 0, 2});
    part(kDayStart + kDay, 1, {1, 1, 1, 1, 1, 1, 1, 1});
    onStoreQueue(*store, [&] { store->rollUpDay(kDayStart, kDayStart + kDay); });
    EXPECT_EQ(rowsOf(*c, "SELECT part, level_min, level_max, level_first, level_last, charging_s, drained_pct, "
                         "charged_pct, sample_count FROM rollup_day_part WHERE day = " +
                             std::to_string(kDayStart) + " ORDER BY part"),
              (std::vector<std::string>{"1|30|90|80|90|300|50|70|12", "2|0|0|0|0|0|0|0|2"}));
}

TEST_F(Rollups, BatteryHealthOfADay) {
    struct Session {
        std::int64_t endOffset; // from the day's start
        std::int64_t duration;
        std::vector<std::int64_t> drained; // one per part
    };
    struct Event {
        std::int64_t offset;
        std::int64_t signal;
        std::int64_t value;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<Session> sessions;
        std::vector<std::string> expected; // max|design|current min|minutes
    };
    const Case cases[] = {
        {"capacities of earlier days only", {{-100, 14, 90}, {-100, 15, 100}}, {}, {}},
        {"only a maximum today", {{-1000, 15, 100}, {100, 14, 88}}, {}, {"88|100|NULL|NULL"}},
        {"lowest current capacity", {{10, 13, 500}, {20, 13, 450}, {kDay, 13, 10}}, {}, {"NULL|NULL|450|NULL"}},
        {"599 seconds is too short", {}, {{5000, 599, {20}}}, {}},
        {"4 points is too little", {}, {{5000, 600, {4}}}, {}},
        {"600 seconds and 5 points", {}, {{5000, 600, {5}}}, {"NULL|NULL|NULL|200"}},
        {"the fastest part counts", {}, {{5000, 3600, {5, 20}}}, {"NULL|NULL|NULL|300"}},
        {"median of two is the upper", {}, {{5000, 3600, {20}}, {9000, 3000, {10}}}, {"NULL|NULL|NULL|500"}},
        {"median of three",
         {},
         {{5000, 3600, {20}}, {9000, 3000, {10}}, {20000, 600, {5}}},
         {"NULL|NULL|NULL|300"}},
        {"a session ending at the next day's start", {}, {{kDay, 600, {5}}}, {}},
    };
    const auto store = storeWithDevices(1);
    const auto c = raw();
    for (const auto& testCase : cases) {
        for (const char* table : {"event", "session_part", "session", "battery_health_day"}) c->run(std::string("DELETE FROM ") + table);
        for (const auto& e : testCase.events) {
            c->run("INSERT INTO event (device_key, ts, signal, value) VALUES (1, ?, ?, ?)",
                   {kDayStart + e.offset, e.signal, e.value});
        }
        for (const auto& s : testCase.sessions) {
            const std::int64_t end = kDayStart + s.endOffset;
            c->run("INSERT INTO session (device_key, started_at, ended_at) VALUES (1, ?, ?)", {end - s.duration, end});
            const std::int64_t id = c->lastInsertRowID();
            std::int32_t p = 1;
            for (const auto drained : s.drained) {
                c->run("INSERT INTO session_part (session_id, part, start_level, end_level, drained_pct) "
                       "VALUES (?, ?, 100, 50, ?)",
                       {id, p++, drained});
            }
        }
        onStoreQueue(*store, [&] { store->rollUpBatteryHealthDay(kDayStart, kDayStart + kDay); });
        EXPECT_EQ(rowsOf(*c, "SELECT max_capacity, design_capacity, current_capacity_min, est_full_drain_minutes "
                             "FROM battery_health_day WHERE device_key = 1 AND day = " +
                                 std::to_string(kDayStart)),
                  testCase.expected)
            << testCase.name;
    }
}

} // namespace RollupTesting
