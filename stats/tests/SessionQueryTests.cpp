#include "QueryStoreSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace WexStats;
using namespace StatsTesting;
using WexFoundation::Battery;

namespace SessionQueryTesting {

using P = Battery::Position;

class SessionQuery : public QueryTest {
protected:
    std::vector<double> startsOf(const std::string& identifier, double start, double end) {
        std::vector<double> starts;
        for (const auto& record : store->sessions(identifier, at(start), at(end))) starts.push_back(record.start.unixTime());
        return starts;
    }
};

// Rates per part over the session's hours; an estimate only from a session
// of at least ten minutes that drained at least 3 points an hour.
TEST_F(SessionQuery, DrainRatesAndFullChargeEstimates) {
    struct Case {
        const char* name;
        std::int64_t startedAt, endedAt;
        std::vector<std::pair<std::int32_t, std::int64_t>> drains;
        std::map<P, double> rates;
        std::optional<std::int64_t> estimate;
    };
    const Case cases[] = {
        {"one hour, 12 and 9 points: 100 / 12 x 60", 0, 3600, {{2, 12}, {3, 9}}, {{P::leftBud, 12}, {P::rightBud, 9}},
         500},
        {"5 minutes are too short", 0, 300, {{0, 2}}, {{P::main, 24}}, std::nullopt},
        {"exactly 10 minutes are enough", 0, 600, {{0, 1}}, {{P::main, 6}}, 1000},
        {"2 points an hour are too slow", 0, 3600, {{0, 2}}, {{P::main, 2}}, std::nullopt},
        {"3 points an hour are enough", 0, 3600, {{0, 3}}, {{P::main, 3}}, 2000},
        {"187.5 minutes round away from zero", 0, 3600, {{0, 32}}, {{P::main, 32}}, 188},
        {"part 4 is ignored", 0, 3600, {{4, 50}, {1, 4}}, {{P::chargingCase, 4}}, 1500},
        {"no length: no rates, still listed", 0, 0, {{0, 5}}, {}, std::nullopt},
        {"no drain rows", 0, 3600, {}, {}, std::nullopt},
    };
    int device = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string identifier = "DEVICE-" + std::to_string(device++);
        const auto key = keyOf(identifier);
        const std::int64_t base = 100000;
        const auto id = session(key, base + test.startedAt, base + test.endedAt, std::nullopt, 30, 40);
        for (const auto& [part, drained] : test.drains) sessionPart(id, part, drained);
        const auto records = store->sessions(identifier, at(0), at(1e9));
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0], (SessionRecord{.start = at(static_cast<double>(base + test.startedAt)),
                                             .end = at(static_cast<double>(base + test.endedAt)),
                                             .hostLSB = std::nullopt,
                                             .listeningTime = 30,
                                             .callTime = 40,
                                             .drainPercentPerHourPerPart = test.rates,
                                             .estimatedFullChargeMinutes = test.estimate}));
    }
}

// Finished sessions that end at or after the start and begin before the end,
// over all keys, by start; an open one never.
TEST_F(SessionQuery, ListsFinishedSessionsOverlappingTheSpan) {
    const auto keys = keysOf({"A", "B"});
    session(keys[1], 1500, 2000, 0x0A0B0C);
    session(keys[0], 3000, 3500);
    session(keys[0], 2500, std::nullopt);
    session(keys[0], 1000, 4000, 0x42);
    session(keys[1], 1000, 1400);
    struct Case {
        double start, end;
        std::vector<double> starts;
    };
    const Case cases[] = {
        {2000, 3000, {1000, 1500}},
        {2000, 2000, {1000, 1500}},
        {3000, 2000, {1000}},
        {0, 10000, {1000, 1000, 1500, 3000}},
        {5000, 6000, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.start) + " to " + std::to_string(test.end));
        EXPECT_EQ(startsOf("A", test.start, test.end), test.starts);
    }
    EXPECT_TRUE(store->sessions("NOBODY", at(0), at(10000)).empty());

    const auto records = store->sessions("B", at(0), at(10000));
    ASSERT_EQ(records.size(), 4U);
    EXPECT_EQ(records[0].end, at(4000)) << "equal starts keep key order";
    EXPECT_EQ(records[0].hostLSB, (WexBase::Data{0x00, 0x00, 0x42}));
    EXPECT_EQ(records[2].hostLSB, (WexBase::Data{0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(records[3].hostLSB, std::nullopt);
}

TEST_F(SessionQuery, BatteryHealthHasOnePointPerDayWithTheLaterKeyWinning) {
    const auto keys = keysOf({"A", "B"});
    const auto row = [&](std::int64_t key, std::int64_t day, std::optional<std::int64_t> max,
                         std::optional<std::int64_t> design, std::optional<std::int64_t> minutes) {
        const auto orNull = [](std::optional<std::int64_t> v) { return v ? SQLiteValue(*v) : SQLiteValue(nullptr); };
        c->run("INSERT INTO battery_health_day (device_key, day, max_capacity, design_capacity, current_capacity_min, "
               "est_full_drain_minutes) VALUES (?, ?, ?, ?, 1000, ?)",
               {key, day, orNull(max), orNull(design), orNull(minutes)});
    };
    row(keys[1], 86400, 4900, 5000, 300);
    row(keys[0], 86400, 4000, 5000, 200);
    row(keys[0], 172800, std::nullopt, 5000, std::nullopt);
    row(keys[1], 0, 5000, std::nullopt, 250);

    EXPECT_EQ(store->batteryHealth("A"),
              (std::vector<BatteryHealthPoint>{
                  {.day = at(0), .maxCapacity = 5000, .designCapacity = std::nullopt, .estimatedFullChargeMinutes = 250},
                  {.day = at(86400), .maxCapacity = 4900, .designCapacity = 5000, .estimatedFullChargeMinutes = 300},
                  {.day = at(172800), .maxCapacity = std::nullopt, .designCapacity = 5000,
                   .estimatedFullChargeMinutes = std::nullopt}}));
    EXPECT_TRUE(store->batteryHealth("NOBODY").empty());
}

} // namespace SessionQueryTesting
