/*
 * Checks the store's range summary, which replays raw rows over a span, and its all-time summary,
 * which adds day rows, hour rows and a raw tail. Tests write rows straight into the tables through
 * the connection c, then ask the store and compare with totals worked out by hand. One test
 * compares the two summaries with each other at several roll-up positions. The last makes reads of
 * a chosen table fail and checks which failures move the database aside. Tests that loop over
 * cases take a new device or a new database for each one, so that rows of earlier cases do not
 * count.
 */
#include "QueryStoreSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace WexStats;
using namespace StatsTesting;
using WexFoundation::Battery;
using WexFoundation::ListeningMode;

namespace SummaryQueryTesting {

using S = StatsSignal;
using P = Battery::Position;
using M = ListeningMode;

// kHostA is the larger number, so a tie in seconds goes to kHostB. In a summary a host appears as
// three bytes, highest first: 0x010203 becomes {01, 02, 03}.
constexpr std::int64_t kHostA = 0x0A0B0C;
constexpr std::int64_t kHostB = 0x010203;

class SummaryQuery : public QueryTest {
protected:
    DeviceUsageSummary range(const std::string& identifier, double start, double end) {
        return store->summary(identifier, at(start), at(end));
    }
    // The values follow the column order of the statement: listening, call, left ear, right ear,
    // the three modes, lid opens, disconnects. The time column is "day" for rollup_day and "hour"
    // for whatever other table is named.
    void rollupRow(const char* table, std::int64_t key, std::int64_t time, std::array<std::int64_t, 9> values) {
        c->run(std::string("INSERT INTO ") + table +
                   " (device_key, " + (std::string(table) == "rollup_day" ? "day" : "hour") +
                   ", listening_s, call_s, in_ear_l_s, in_ear_r_s, anc_s, transparency_s, adaptive_s, lid_opens, "
                   "disconnects) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {key, time, values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7],
                values[8]});
    }
    // A device known to the store that owns no row.
    static DeviceUsageSummary knownWithoutRows() {
        // Differs from a default summary just in the two in-ear entries of 0 s. That difference is
        // how the tests tell a known device from an unknown one.
        return DeviceUsageSummary{.timeInEarPerPart = {{P::leftBud, 0}, {P::rightBud, 0}}};
    }
};

TEST_F(SummaryQuery, UnknownDevicesEmptySpansAndDevicesWithoutRowsGiveEmptySummaries) {
    // Makes "A" known without giving it rows.
    keyOf("A");
    EXPECT_EQ(range("NOBODY", 1000, 2000), DeviceUsageSummary{});
    EXPECT_EQ(store->allTimeSummary("NOBODY"), DeviceUsageSummary{});
    // An empty span gives the plain default summary even for a known device, without the in-ear
    // zeros that the next check expects.
    EXPECT_EQ(range("A", 1000, 1000), DeviceUsageSummary{});
    EXPECT_EQ(range("A", 1000, 2000), knownWithoutRows());
    EXPECT_EQ(store->allTimeSummary("A"), knownWithoutRows());
}

// One span with every field at work: hosts at 300 and 500 s, half the span
// in normal mode and half in transparency, drains {leftBud 7, rightBud 12}
// (a row at the end is not read), sessions and cycles touching both ends.
TEST_F(SummaryQuery, RangeSummaryIntegratesTheSpanAndCountsWhatOverlapsIt) {
    const auto key = keyOf("A");
    // These events lie exactly on the start of the span, so each state holds from its first
    // second. The left bud therefore collects the full 800 s.
    for (const auto& [signal, value] : std::initializer_list<std::pair<S, std::int64_t>>{
             {S::hostConnection, 1}, {S::audioState, 1}, {S::listeningMode, 0}, {S::inEarLeft, 1},
             {S::inEarRight, 0}, {S::lidOpen, 0}, {S::hostLSB, kHostA}}) {
        event(key, 10000, signal, value);
    }
    // The lid goes from 0 to 1 twice, at 10100 and 10300, which makes two openings. Closing at
    // 10200 adds none.
    event(key, 10100, S::lidOpen, 1);
    event(key, 10200, S::lidOpen, 0);
    event(key, 10300, S::lidOpen, 1);
    event(key, 10300, S::hostLSB, kHostB);
    event(key, 10400, S::listeningMode, 2);
    // Both 3 and 2 count as call time: 100 s from 10500 and 200 s from 10600 make 300 s. Listening
    // ran from 10000 to 10500.
    event(key, 10500, S::audioState, 3);
    event(key, 10600, S::audioState, 2);
    // The one disconnect. Connected time is 600 s before it and 100 s after the return at 10700.
    event(key, 10600, S::hostConnection, 0);
    event(key, 10700, S::hostConnection, 1);
    observation(key, 10000, 2, 80);
    observation(key, 10000, 3, 90);
    observation(key, 10400, 2, 73);
    observation(key, 10400, 3, 78);
    // Reading this row would raise the left drain from 80 - 73 = 7 to 80 and make the left bud the
    // winner over the right bud's 90 - 78 = 12.
    observation(key, 10800, 2, 0);
    session(key, 9000, 10000);
    session(key, 10200, 10300);
    session(key, 10800, 11000);
    session(key, 9500, std::nullopt);
    // The numbered parameter ?1 lets both rows share the single bound key. One cycle ends exactly
    // at the start of the span, the other begins exactly at its end, and one of the two is
    // counted.
    c->run("INSERT INTO charge_cycle (device_key, part, started_at, ended_at, from_level, to_level) VALUES "
           "(?1, 0, 9000, 10000, 20, 90), (?1, 0, 10800, 11000, 20, 90)",
           {key});

    // The mode split of a range lists the four modes, those never used with 0 s, and includes
    // normal. The all-time summary leaves normal out.
    const DeviceUsageSummary expected{
        .listeningTime = 500,
        .callTime = 300,
        .timeInEarPerPart = {{P::leftBud, 800}, {P::rightBud, 0}},
        .listeningModeSplit = {{M::normal, 400}, {M::noiseCancellation, 0}, {M::transparency, 400}, {M::adaptive, 0}},
        .connectedTime = 700,
        .disconnectCount = 1,
        .lidOpenCount = 2,
        .sessionCount = 2,
        .chargeCycleCount = 1,
        .fastestDrainingBattery = P::rightBud,
        .mostlyUsedWithDeviceLSB = WexBase::Data{0x01, 0x02, 0x03}};
    EXPECT_EQ(range("A", 10000, 10800), expected);
}

// Each key is integrated from its own starting state; the choices are made
// over the summed maps.
TEST_F(SummaryQuery, RangeSummaryAddsUpTheKeysOfOneDevice) {
    // Both keys belong to one device, so asking for "B" also reads the rows of "A".
    const auto keys = keysOf({"A", "B"});
    event(keys[0], 900, S::audioState, 1);
    event(keys[0], 1000, S::hostLSB, kHostB);
    event(keys[0], 1300, S::hostLSB, kHostA);
    // In a single merged replay this idle state at 950 would replace the listening state from 900,
    // and the listening time would be 0 instead of 500. The timeline query does merge its keys, so
    // the two must not be made to share this step.
    event(keys[1], 950, S::audioState, 0);
    event(keys[1], 1000, S::hostLSB, kHostB);
    event(keys[1], 1200, S::lidOpen, 0);
    event(keys[1], 1300, S::lidOpen, 1);
    const auto summary = range("B", 1000, 1500);
    EXPECT_EQ(summary.listeningTime, 500) << "the second key's later idle state is its own";
    EXPECT_EQ(summary.lidOpenCount, 1);
    EXPECT_EQ(summary.mostlyUsedWithDeviceLSB, (WexBase::Data{0x01, 0x02, 0x03})) << "300 + 500 s against 200 s";
}

// The choices over host seconds and part drains: largest wins, the smallest
// value among equals, only positive drains, a part that is no position none.
TEST_F(SummaryQuery, AllTimeChoosesTheHostAndThePart) {
    // Hosts are pairs of number and seconds, drains pairs of part and drained level. The two
    // optionals are the expected choices, empty where nothing may be chosen.
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> hosts;
        std::vector<std::pair<std::int32_t, std::int64_t>> drains;
        std::optional<WexBase::Data> host;
        std::optional<P> part;
    };
    // Two cases mark the edges. A host with 0 s is still chosen, and 0x42 is padded to three
    // bytes, while a drain of 0 is not. When part 4 drains most, the answer is empty: the choice
    // does not fall back to the 5 of part 2.
    const Case cases[] = {
        {"nothing recorded", {}, {}, std::nullopt, std::nullopt},
        {"300 and 500 s; drains 7 and 12", {{kHostA, 300}, {kHostB, 500}}, {{2, 7}, {3, 12}},
         WexBase::Data{0x01, 0x02, 0x03}, P::rightBud},
        {"equal hosts and parts: the smallest", {{kHostA, 500}, {kHostB, 500}}, {{3, 12}, {2, 12}},
         WexBase::Data{0x01, 0x02, 0x03}, P::leftBud},
        {"a host at 0 s; drains of 0", {{0x42, 0}}, {{2, 0}, {3, 0}}, WexBase::Data{0x00, 0x00, 0x42}, std::nullopt},
        {"the largest drain on part 4", {}, {{4, 20}, {2, 5}}, std::nullopt, std::nullopt},
    };
    int device = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new device for each case keeps the host and drain sums of earlier cases out of the
        // answer.
        const std::string identifier = "DEVICE-" + std::to_string(device++);
        const auto key = keyOf(identifier);
        for (const auto& [host, seconds] : test.hosts) {
            c->run("INSERT INTO host_affinity (device_key, host_lsb, seconds) VALUES (?, ?, ?)", {key, host, seconds});
        }
        // Drains are stored per session, so a session has to exist before its parts can be
        // written. The times 100 and 200 play no role in the checks.
        const auto id = session(key, 100, 200);
        for (const auto& [part, drained] : test.drains) sessionPart(id, part, drained);
        const auto summary = store->allTimeSummary(identifier);
        EXPECT_EQ(summary.mostlyUsedWithDeviceLSB, test.host);
        EXPECT_EQ(summary.fastestDrainingBattery, test.part);
    }
}

// Days before the day watermark, hours from it to the tail start, the raw
// tail up to now; a normal mode never shows; lifetime counts from alltime.
TEST_F(SummaryQuery, AllTimeAddsRollupsAndTheRawTail) {
    // The clock stands at noon UTC, so day is not a real midnight. The test relies just on the
    // order day < tail < now, with the tail 12800 s long.
    const std::int64_t now = *this->now;
    const std::int64_t day = now - 20000;
    const std::int64_t tail = day + 7200;
    struct Case {
        const char* name;
        bool dayWatermark;
        // listening, call, left, right, anc, transparency, adaptive, lid opens, disconnects
        std::array<std::int64_t, 9> totals;
    };
    // Listening adds 10 from the day row, 1 and 2 from the hours after the watermark and 100 from
    // the tail, 113 in total. Without a day watermark the earlier hour's 4 joins in and gives 117.
    // The day row counts in both cases.
    const Case cases[] = {
        {"with a day watermark", true, {10 + 1 + 2 + 100, 20, 30, 40, 50, 60, 70 + 3, 1 + 1, 2}},
        {"without one every hour before the tail counts", false, {10 + 1 + 2 + 4 + 100, 20, 30, 40, 50, 60, 73, 2, 2}},
    };
    int device = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string identifier = "DEVICE-" + std::to_string(device++);
        const auto key = keyOf(identifier);
        // The day watermark is one entry for the whole store, unlike the hour watermark below,
        // which has a key per device. Without the delete, the value set by the first case would
        // still apply in the second.
        c->run("DELETE FROM meta WHERE key = 'rollup_day_last'");
        if (test.dayWatermark) setMeta("rollup_day_last", day);
        setMeta(StatsStore::hourWatermarkKey(key), tail);
        rollupRow("rollup_day", key, day - 86400, {10, 20, 30, 40, 50, 60, 70, 1, 2});
        // Lies before the day watermark, so it is skipped while that is set. Its 4 s are the whole
        // difference between the two cases.
        rollupRow("rollup_hour", key, day - 3600, {4, 0, 0, 0, 0, 0, 0, 0, 0});
        rollupRow("rollup_hour", key, day, {1, 0, 0, 0, 0, 0, 3, 1, 0});
        rollupRow("rollup_hour", key, day + 3600, {2, 0, 0, 0, 0, 0, 0, 0, 0});
        // Already replayed from the raw rows below: never read.
        rollupRow("rollup_hour", key, tail, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000});
        // The tail gives 100 s of listening, from here to the idle event at tail + 100. The mode
        // event beside it is normal, which the exact map comparison below would reveal if it were
        // reported.
        event(key, tail, S::audioState, 1);
        event(key, tail, S::listeningMode, 0);
        event(key, tail + 100, S::audioState, 0);
        event(key, now, S::audioState, 0);
        // No session or charge cycle rows are written, so the 3 sessions, 900 s and 2 cycles can
        // come just from this row.
        c->run("INSERT INTO alltime (device_key, session_count, connected_s, charge_cycles) VALUES (?, 3, 900, 2)",
               {key});

        const auto summary = store->allTimeSummary(identifier);
        std::array<double, 9> t{};
        // Copied into doubles because the expected maps hold doubles, while the roll-up columns
        // are whole numbers.
        std::copy(test.totals.begin(), test.totals.end(), t.begin());
        EXPECT_EQ(summary.listeningTime, t[0]);
        EXPECT_EQ(summary.callTime, t[1]);
        EXPECT_EQ(summary.timeInEarPerPart, (std::map<P, double>{{P::leftBud, t[2]}, {P::rightBud, t[3]}}));
        EXPECT_EQ(summary.listeningModeSplit, (std::map<M, double>{{M::noiseCancellation, t[4]},
                                                                   {M::transparency, t[5]},
                                                                   {M::adaptive, t[6]}}));
        EXPECT_EQ(summary.lidOpenCount, test.totals[7]);
        EXPECT_EQ(summary.disconnectCount, test.totals[8]);
        EXPECT_EQ(summary.sessionCount, 3);
        EXPECT_EQ(summary.connectedTime, 900);
        EXPECT_EQ(summary.chargeCycleCount, 2);
    }
}

// On data reported at most 600 s apart (within the credit gap), the
// all-time totals equal a range summary over the whole history wherever the
// roll-ups stand, also right after a merge whose absorbed key had rolled
// further than the survivor.
TEST_F(SummaryQuery, AllTimeTotalsMatchTheWholeHistoryAtEveryWatermark) {
    // Midnight UTC, so that the maintenance times below can be read as hours since the start of
    // the first day.
    constexpr std::int64_t kStart = 1765584000; // 2025-12-13 00:00 UTC
    constexpr int kSteps = 360;                 // 60 hours
    // Time of the last event. The offset of 300 s keeps events off the hour boundaries: they fall
    // 300, 900 and so on up to 3300 s into each hour, so states run across the places where
    // roll-ups cut.
    const std::int64_t last = kStart + 300 + 600 * (kSteps - 1);
    struct Case {
        const char* name;
        std::optional<std::int64_t> maintenanceAt;
        bool merge;
    };
    // After 14 hours no day is complete, so just hours can be rolled. After 40 hours the first day
    // is over and can become a day row.
    const Case cases[] = {
        {"no roll-up yet", std::nullopt, false},
        {"hours rolled to mid-day", kStart + 14 * 3600, false},
        {"a day rolled up", kStart + 40 * 3600, false},
        {"right after a merge", kStart + 40 * 3600, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto url = folder.path() / test.name / "WexStats2.sqlite";
        *now = kStart;
        store = openStoreAt(url, resolver);
        // The helper connection must move along with the store, or rows would be written to the
        // previous case's file.
        c = std::make_unique<SQLiteConnection>(url.string(), 5000);
        // The survivor "A" has no rows yet, so it has no hour watermark when "B" is absorbed.
        store->deviceKey(record("A"), kStart);
        const auto key = store->deviceKey(record("B"), kStart);
        // One transaction for the 2160 events. It has to be committed before maintenance runs,
        // since the store's own connection cannot see uncommitted rows.
        c->execute("BEGIN");
        for (int i = 0; i < kSteps; ++i) {
            const std::int64_t ts = kStart + 300 + 600 * i;
            // Each signal changes at its own pace, from every step for audio to every seventh for
            // the connection, so hours begin in many different mixtures of states.
            event(key, ts, S::audioState, i % 4);
            event(key, ts, S::listeningMode, (i / 2) % 4);
            event(key, ts, S::inEarLeft, (i / 3) % 2);
            event(key, ts, S::inEarRight, (i / 5) % 2);
            event(key, ts, S::lidOpen, (i / 2) % 2);
            event(key, ts, S::hostConnection, (i / 7) % 2 == 0 ? 1 : 0);
        }
        c->execute("COMMIT");
        if (test.maintenanceAt) {
            *now = *test.maintenanceAt;
            store->runMaintenance();
            // Guards against an empty proof: without rolled hours the comparison would test the
            // raw replay alone.
            EXPECT_GT(value(*c, "SELECT COUNT(*) FROM rollup_hour"), 0);
        }
        std::string identifier = "B";
        if (test.merge) {
            // Registering "C" makes the store look up an identity that covers the three
            // identifiers, and this is what merges the rows of "A" and "B". The count below
            // confirms that one device is left.
            resolver->add("A", {"A", "B", "C"});
            store->deviceKey(record("C"), last);
            EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM device"), 1);
            identifier = "C";
        }
        *now = last + 1000;
        const auto allTime = store->allTimeSummary(identifier);
        // The range ends at the same moment as the clock, so both summaries credit the last state
        // for the same 1000 s.
        const auto whole = range(identifier, kStart, last + 1000);
        // Two summaries of zeros would also be equal, so the history must yield some listening
        // time.
        EXPECT_GT(whole.listeningTime, 0);
        EXPECT_EQ(allTime.listeningTime, whole.listeningTime);
        EXPECT_EQ(allTime.callTime, whole.callTime);
        EXPECT_EQ(allTime.timeInEarPerPart, whole.timeInEarPerPart);
        // The modes are compared one at a time because the whole maps differ: the range summary
        // has an entry for normal and the all-time one must not.
        for (const M mode : {M::noiseCancellation, M::transparency, M::adaptive}) {
            EXPECT_EQ(allTime.listeningModeSplit.at(mode), whole.listeningModeSplit.at(mode));
        }
        EXPECT_FALSE(allTime.listeningModeSplit.contains(M::normal));
        EXPECT_EQ(allTime.lidOpenCount, whole.lidOpenCount);
        EXPECT_EQ(allTime.disconnectCount, whole.disconnectCount);
    }
}

// A corruption error of a question's body moves the database aside and comes
// back as it was; an error of the key look-up or of the all-time summary's
// day-watermark read passes unchanged.
TEST_F(SummaryQuery, CorruptionInABodyRecoversAndIsRethrown) {
    // The table names the reads to break, and ask is the question put to the store. Whether the
    // store recovers depends on the step that reads the table, not on the question.
    struct Case {
        const char* name;
        const char* table;
        std::function<void(StatsStore&)> ask;
        bool recovers;
    };
    // The battery health and all-time questions each appear twice with opposite outcomes. They
    // recover when their body fails, but not when the key look-up or the watermark read before it
    // does.
    const Case cases[] = {
        {"timeline", "battery_obs",
         [](StatsStore& s) { s.timeline("A", StatsRange{.start = at(0), .end = at(5000), .bucketSeconds = 100}); },
         true},
        {"range summary", "event", [](StatsStore& s) { s.summary("A", at(0), at(5000)); }, true},
        {"all-time summary", "rollup_day", [](StatsStore& s) { s.allTimeSummary("A"); }, true},
        {"sessions", "session_part", [](StatsStore& s) { s.sessions("A", at(0), at(5000)); }, true},
        {"battery health", "battery_health_day", [](StatsStore& s) { s.batteryHealth("A"); }, true},
        {"key look-up", "device_alias", [](StatsStore& s) { s.batteryHealth("A"); }, false},
        {"day watermark", "meta", [](StatsStore& s) { s.allTimeSummary("A"); }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case needs its own database, since a recovery moves the file away and leaves an
        // empty one in its place.
        const auto url = folder.path() / test.name / "WexStats2.sqlite";
        store = openStoreAt(url, resolver);
        c = std::make_unique<SQLiteConnection>(url.string(), 5000);
        const auto key = store->deviceKey(record("A"), 1);
        // Gives the device rows in the tables that the questions read, so that the first ask
        // succeeds on real data before reads start failing.
        event(key, 1000, S::audioState, 1);
        observation(key, 1000, 0, 50);
        sessionPart(session(key, 900, 1100), 0, 5);
        rollupRow("rollup_day", key, 0, {1, 0, 0, 0, 0, 0, 0, 0, 0});
        setMeta("rollup_day_last", 86400);
        c->run("INSERT INTO battery_health_day (device_key, day, max_capacity) VALUES (?, 0, 4000)", {key});
        test.ask(*store); // the orphan recovery runs once, before the hook
        // 11 is SQLite's code for a corrupt database file.
        failReads(test.table, 11);

        const auto error = errorOf([&] { test.ask(*store); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 11);
        EXPECT_TRUE(error->sql()) << "the failing statement's text comes back";
        // The date in the name is the day of the test clock, not of the machine running the test.
        const bool moved = std::filesystem::exists(url.string() + "-corrupt-2025-12-15");
        EXPECT_EQ(moved, test.recovers);
        // A recovered store answers from its fresh database; the other still has the device.
        if (!test.recovers) stopFailingReads(test.table);
        // The single row of battery_health_day tells the outcomes apart: 0 entries mean a fresh
        // database, 1 means that the old one is still in use.
        EXPECT_EQ(store->batteryHealth("A").size(), test.recovers ? 0U : 1U);
    }
}

} // namespace SummaryQueryTesting
