/*
 * Feeds batches to a store through ingest() and checks what ends up in its tables, reading them
 * with SQL over a connection of the test's own, and in a few tests also what the store keeps in
 * memory. A batch lists device records, then signal events and battery observations that point at
 * a record by its index, with -1 for the host. The store numbers devices 1, 2, ... in the order it
 * first meets them, which is why the queries can name device keys outright. State carries over
 * from one ingest() to the next, so the order of the calls within a test is part of what it
 * checks.
 */
#include "StoreWriteSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace WexStats;
using namespace StatsTesting;

namespace IngestTesting {

using Ingest = StoreTest;
using S = StatsSignal;

// The fixture's clock has to read this same value: the admission test expects an event 301 s ahead
// of it to be stored at exactly kNow.
constexpr std::int64_t kNow = 1765800000;
// An hour back leaves room for the offsets added to it, at most 500 s, so those events stay in the
// past and are not moved for lying ahead of the clock.
constexpr std::int64_t kT = kNow - 3600;

std::string text(std::int64_t value) { return std::to_string(value); }

} // namespace IngestTesting

using namespace IngestTesting;

TEST_F(Ingest, ABatchDeliveredTwiceIsStoredOnce) {
    const auto store = openStore();
    const auto batch = batchOf(
        {record("A")},
        {signalEvent(0, kT, S::hostConnection, 1), signalEvent(0, kT + 10, S::audioState, 1),
         signalEvent(0, kT + 20, S::adapterModel, 0, "ACME 96W"), signalEvent(-1, kT + 5, S::systemPower, 1)},
        {observation(0, kT + 15, 0, 80)});
    store->ingest(batch);
    const auto c = raw();
    // Takes the full rows of four tables, not their counts, so a replay that altered a session's
    // end, a sequence number or an interned string would show up too.
    const auto everything = [&] {
        auto rows = rowsOf(*c, "SELECT * FROM event ORDER BY device_key, signal, ts, seq");
        for (const char* sql : {"SELECT * FROM battery_obs", "SELECT * FROM session", "SELECT * FROM strings"}) {
            const auto more = rowsOf(*c, sql);
            rows.insert(rows.end(), more.begin(), more.end());
        }
        return rows;
    };
    const auto first = everything();
    // Three events of device A and one of the host.
    EXPECT_EQ(value(*c, "SELECT count(*) FROM event"), 4);
    // The batch spans 20 s, well inside the 300 s allowed behind the watermark, so the replayed
    // times stay as they were and meet their own rows again.
    store->ingest(batch);
    EXPECT_EQ(everything(), first);

    // A replayed time more than 300 s before the watermark the first
    // delivery left is lifted to it, and so stored again.
    const auto wide =
        batchOf({record("B")}, {signalEvent(0, kT, S::inEarLeft, 1), signalEvent(0, kT + 400, S::lidOpen, 1)});
    store->ingest(wide);
    // The first delivery leaves the watermark at kT + 400. On the second, the ear event at kT is
    // 400 s behind and becomes a new row at kT + 400, while the lid event repeats its own row and
    // adds nothing: three rows in all.
    store->ingest(wide);
    EXPECT_EQ(rowsOf(*c, "SELECT ts, signal FROM event WHERE device_key = 2 ORDER BY ts, signal"),
              (std::vector<std::string>{text(kT) + "|6", text(kT + 400) + "|6", text(kT + 400) + "|10"}));
}

// Four different values of one signal at one second are kept apart; a fifth is not stored.
TEST_F(Ingest, OneSecondHoldsFourValuesOfASignal) {
    const auto store = openStore();
    std::vector<SignalEvent> events;
    // Values 1 to 4 take seq 0 to 3 in order of arrival; 5 finds no place left.
    for (std::int64_t v = 1; v <= 5; ++v) events.push_back(signalEvent(0, kT, S::audioState, v));
    store->ingest(batchOf({record("A")}, events));
    // The limit holds across batches as well: 2 is already stored and adds nothing, and 7 is
    // turned away because the second already has its four values.
    store->ingest(batchOf({record("A")}, {signalEvent(0, kT, S::audioState, 2), signalEvent(0, kT, S::audioState, 7)}));
    EXPECT_EQ(rowsOf(*raw(), "SELECT seq, value FROM event ORDER BY seq"),
              (std::vector<std::string>{"0|1", "1|2", "2|3", "3|4"}));
}

// now + 300 and the watermark - 300 are the edges: beyond them a time is moved.
TEST_F(Ingest, TimesAreAdmittedAroundNowAndTheWatermark) {
    const auto store = openStore();
    // Far enough behind the clock that the two limits do not overlap: the lower edge is kNow -
    // 1300, the upper one kNow + 300.
    const std::int64_t watermark = kNow - 1000;
    store->ingest(batchOf({record("A")}, {signalEvent(0, watermark, S::inEarLeft, 1)}));
    // Times too old land on the watermark, times too far ahead on the clock. The minimum comes
    // last in the list, after an event at kNow + 300, yet is expected at the watermark the first
    // batch left, so events of the same batch do not raise the floor under it. The two extremes
    // also demand comparisons that cannot overflow: kNow minus the smallest 64-bit value does not
    // fit.
    store->ingest(batchOf({record("A")}, {signalEvent(0, watermark - 301, S::inEarRight, 1),
                                          signalEvent(0, watermark - 300, S::inCaseLeft, 1),
                                          signalEvent(0, kNow + 301, S::inCaseRight, 1),
                                          signalEvent(0, kNow + 300, S::lidOpen, 1),
                                          signalEvent(0, std::numeric_limits<std::int64_t>::max(), S::rssiFloor, -60),
                                          signalEvent(0, std::numeric_limits<std::int64_t>::min(), S::audioState, 1)}));
    EXPECT_EQ(rowsOf(*raw(), "SELECT signal, ts FROM event ORDER BY signal"),
              (std::vector<std::string>{"4|" + text(watermark), "6|" + text(watermark), "7|" + text(watermark),
                                        "8|" + text(watermark - 300), "9|" + text(kNow),
                                        "10|" + text(kNow + 300), "11|" + text(kNow)}));
    // The watermark follows the times as stored, so the largest possible input leaves it at kNow +
    // 300. Taking the raw value would lift all later events of the device to the far end of the
    // range.
    EXPECT_EQ(store->memoryStateForTesting().ingestWatermarks, (std::map<std::int64_t, std::int64_t>{{1, kNow + 300}}));
}

TEST_F(Ingest, HostEventsAreStoredUnderKeyZeroWithoutDeviceRecords) {
    const auto store = openStore();
    // Index -1 needs no record. Index 0 points past the empty record list and -2 is not the host,
    // so both events are dropped; the battery observation is dropped as well, since the host has
    // none.
    store->ingest(batchOf({}, {signalEvent(-1, kT, S::systemPower, 1), signalEvent(-1, kT, S::adapterWatts, 96),
                               signalEvent(0, kT, S::audioState, 1), signalEvent(-2, kT, S::audioState, 1)},
                          {observation(-1, kT, 0, 50)}));
    const auto c = raw();
    EXPECT_EQ(rowsOf(*c, "SELECT device_key, signal, value FROM event ORDER BY signal"),
              (std::vector<std::string>{"0|12|1", "0|18|96"}));
    // Key 0 stands without a row of its own in the device table.
    EXPECT_EQ(value(*c, "SELECT count(*) FROM device"), 0);
    EXPECT_EQ(value(*c, "SELECT count(*) FROM battery_obs"), 0);
}

TEST_F(Ingest, HostSleepClosesEveryOpenSession) {
    const auto store = openStore();
    // A and B get a session from their connection events. C sends just a battery observation,
    // which opens none, so two sessions are expected below and not three.
    store->ingest(batchOf({record("A"), record("B"), record("C")},
                          {signalEvent(0, kT, S::hostConnection, 1), signalEvent(1, kT, S::hostConnection, 1)},
                          {observation(1, kT + 500, 0, 80), observation(2, kT, 0, 70)}));
    // Awake again is no sleep.
    store->ingest(batchOf({}, {signalEvent(-1, kT + 200, S::systemPower, 1)}));
    EXPECT_EQ(value(*raw(), "SELECT count(*) FROM session WHERE ended_at IS NULL"), 2);
    // A was last heard from at kT and its session ends there, not at the sleep. B has an
    // observation at kT + 500, later than the sleep, so its end is held to kT + 300.
    store->ingest(batchOf({}, {signalEvent(-1, kT + 300, S::systemPower, 0)}));
    EXPECT_EQ(rowsOf(*raw(), "SELECT device_key, ended_at, end_reason FROM session ORDER BY device_key"),
              (std::vector<std::string>{"1|" + text(kT) + "|3", "2|" + text(kT + 300) + "|3"}));
    // The open sessions kept in memory have to go together with the rows, or a later event would
    // extend a session that the table shows as ended.
    EXPECT_TRUE(store->memoryStateForTesting().openSessions.empty());
}

TEST_F(Ingest, ChargesOfThreePointsOrMoreAreCycles) {
    struct Sample {
        std::int32_t chargeState;
        std::int32_t level;
        std::int32_t quality = 0;
    };
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        std::vector<std::string> cycles; // from_level|to_level
    };
    // In the last case, states 2 and 3 count as charging just like 1: the charge runs from 20 to
    // 50 and ends at the first 0. The following one gains a single point, 50 to 51, and is no
    // cycle. In the stale case, neither the unreliable 60 nor the 60 of the sample that ends the
    // charge replaces 43.
    const Case cases[] = {
        {"40 to 42 is no cycle", {{1, 40}, {1, 42}, {0, 42}}, {}},
        {"40 to 43 is one", {{1, 40}, {1, 43}, {0, 43}}, {"40|43"}},
        {"a stale sample inside a charge is not its last level", {{1, 40}, {1, 43}, {1, 60, 1}, {0, 60}}, {"40|43"}},
        {"the sample that starts a charge counts, reliable or not", {{1, 10, 4}, {1, 40}, {0, 40}}, {"10|40"}},
        {"discharging first, then two charges", {{0, 90}, {2, 20}, {3, 50}, {0, 50}, {1, 50}, {1, 51}, {0, 51}},
         {"20|50"}},
    };
    const auto store = openStore();
    const auto c = raw();
    std::int64_t key = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case brings a device of its own, so this count matches the key the store gives it,
        // and neither charge state nor watermark leaks in from the case before.
        ++key;
        std::vector<BatteryObservation> samples;
        for (const Sample& sample : test.samples) {
            // The size is read before the push, so samples fall at kT, kT + 60, kT + 120 and so
            // on, in the order listed.
            samples.push_back(observation(0, kT + 60 * static_cast<std::int64_t>(samples.size()), 2, sample.level,
                                          sample.chargeState, sample.quality));
        }
        store->ingest(batchOf({record("device-" + text(key))}, {}, samples));
        EXPECT_EQ(rowsOf(*c, "SELECT from_level || '|' || to_level FROM charge_cycle WHERE device_key = " + text(key)),
                  test.cycles);
        // The running total has to agree with the rows; a device for which the query finds nothing
        // counts as zero.
        EXPECT_EQ(c->queryInt64("SELECT charge_cycles FROM alltime WHERE device_key = ?", {key}).value_or(0),
                  static_cast<std::int64_t>(test.cycles.size()));
    }
    // The cycle's times are those of the charge's first sample and of the sample that ended it.
    EXPECT_EQ(rowsOf(*c, "SELECT started_at, ended_at FROM charge_cycle WHERE device_key = 2"),
              std::vector<std::string>{text(kT) + "|" + text(kT + 120)});
}

TEST_F(Ingest, TextValuesAreInternedOnce) {
    const auto store = openStore();
    store->ingest(batchOf({record("A")}, {signalEvent(0, kT, S::adapterModel, 0, "ACME 96W"),
                                          signalEvent(0, kT + 1, S::adapterModel, 0, "Other")}));
    // A separate batch, so the text has to be found again across calls and not just within one.
    store->ingest(batchOf({record("A")}, {signalEvent(0, kT + 2, S::adapterModel, 0, "ACME 96W")}));
    const auto c = raw();
    // For a text signal event.value holds the id of a row in strings, and the join turns it back
    // into the text.
    EXPECT_EQ(rowsOf(*c, "SELECT e.ts, s.value FROM event e JOIN strings s ON s.id = e.value ORDER BY e.ts"),
              (std::vector<std::string>{text(kT) + "|ACME 96W", text(kT + 1) + "|Other", text(kT + 2) + "|ACME 96W"}));
    EXPECT_EQ(value(*c, "SELECT count(*) FROM strings"), 2);
}

TEST_F(Ingest, DeletionRemovesOneDeviceAndOnlyIt) {
    const auto store = openStore();
    // Both devices get the same data at the same times, so a delete that matched on anything but
    // the key would take rows of B along.
    for (const char* id : {"A", "B"}) {
        // Going from 40 to 45 and then to state 0 completes a charge, which gives the device a
        // charge_cycle row to delete.
        store->ingest(batchOf({record(id)},
                              {signalEvent(0, kT, S::hostConnection, 1), signalEvent(0, kT, S::hostLSB, 42)},
                              {observation(0, kT, 2, 40, 1), observation(0, kT + 60, 2, 45, 1),
                               observation(0, kT + 120, 2, 45, 0)}));
        store->ingest(batchOf({record(id)}, {signalEvent(0, kT + 200, S::presence, 0)}));
    }
    const auto c = raw();
    // No maintenance runs in this test, so the rows it would leave are written by hand.
    c->execute("INSERT INTO meta VALUES ('rollup_hour_watermark_1', 3600), ('rollup_hour_watermark_2', 3600);"
               "INSERT INTO rollup_hour (device_key, hour) VALUES (1, 3600), (2, 3600);"
               "INSERT INTO battery_health_day (device_key, day) VALUES (1, 0), (2, 0);");
    const char* tables[] = {"battery_obs", "event", "charge_cycle", "rollup_hour", "battery_health_day",
                            "host_affinity", "alltime", "session", "device_alias", "device"};
    for (const char* table : tables) {
        // Without rows to begin with, the zero counts after the deletion would prove nothing.
        ASSERT_GT(value(*c, std::string("SELECT count(*) FROM ") + table + " WHERE device_key = 1"), 0) << table;
    }
    const auto before = [&] {
        std::vector<std::string> rows;
        for (const char* table : tables) {
            const auto more = rowsOf(*c, std::string("SELECT * FROM ") + table + " WHERE device_key = 2");
            rows.insert(rows.end(), more.begin(), more.end());
        }
        return rows;
    };
    const auto others = before();

    {
        // An unknown identifier: no transaction, no vacuum.
        const StatementTrace trace(*store);
        store->deleteData("unknown");
        EXPECT_FALSE(trace.ran("BEGIN"));
        EXPECT_FALSE(trace.ran("incremental_vacuum"));
    }
    // Started after the earlier trace has gone out of scope, so it sees just the statements of the
    // real deletion.
    const StatementTrace trace(*store);
    store->deleteData("A");
    EXPECT_TRUE(trace.ran("incremental_vacuum(500)"));
    for (const char* table : tables) {
        EXPECT_EQ(value(*c, std::string("SELECT count(*) FROM ") + table + " WHERE device_key = 1"), 0) << table;
    }
    // session_part has no device key and is reached through its session; A was ingested first, so
    // its session has id 1.
    EXPECT_EQ(value(*c, "SELECT count(*) FROM session_part WHERE session_id = 1"), 0);
    EXPECT_EQ(rowsOf(*c, "SELECT key FROM meta WHERE key LIKE 'rollup_hour_watermark_%'"),
              std::vector<std::string>{"rollup_hour_watermark_2"});
    EXPECT_EQ(before(), others);
    const auto state = store->memoryStateForTesting();
    // A leftover cache entry would still answer key 1 for A, and new rows would be written under a
    // device that no longer exists.
    EXPECT_EQ(state.keyCache, (std::map<std::string, std::int64_t>{{"B", 2}}));
    EXPECT_FALSE(state.ingestWatermarks.contains(1));
    EXPECT_FALSE(state.sessionTracker.states.contains(1));
    EXPECT_EQ(state.chargeStates.size(), 1u);
}

// A full disk is no corruption: the batch is dropped, the file stays, the next batch is stored.
TEST_F(Ingest, AFailedWriteDropsTheBatchWithoutMovingTheFile) {
    const auto store = openStore();
    EXPECT_TRUE(store->ingest(batchOf({record("A")}, {signalEvent(0, kT, S::hostConnection, 1)})));
    // Taken after a batch that succeeded, so the comparison below is against filled state and not
    // against empty maps.
    const auto memory = store->memoryStateForTesting();
    failInserts(*store, "battery_obs", SQLITE_FULL);
    // The event would close the open session and move the watermark. The observation's insert
    // fails in the same batch, so both effects have to be undone, in the file and in memory.
    EXPECT_FALSE(store->ingest(batchOf({record("A")}, {signalEvent(0, kT + 10, S::hostConnection, 0)},
                                       {observation(0, kT + 500, 0, 50, 1)})))
        << "the service answers the sender that the batch was not stored";
    const auto after = store->memoryStateForTesting();
    EXPECT_EQ(after.sessionTracker, memory.sessionTracker);
    EXPECT_EQ(after.ingestWatermarks, memory.ingestWatermarks);
    EXPECT_EQ(after.chargeStates, memory.chargeStates);
    // A database set aside as corrupt would show here by its file name.
    for (const auto& entry : std::filesystem::directory_iterator(library())) {
        EXPECT_EQ(entry.path().filename().string().find("-corrupt-"), std::string::npos) << entry.path();
    }
    const auto c = raw();
    // Just the event of the first batch; the one at kT + 10 went with the failed write.
    EXPECT_EQ(value(*c, "SELECT count(*) FROM event"), 1);

    // A temporary trigger belongs to the connection that created it, so it has to be dropped on
    // the store's own and not on the test's.
    store->withConnectionForTesting(
        [](SQLiteConnection* connection) { connection->execute("DROP TRIGGER temp.fail_battery_obs"); });
    // The same observation as in the failed batch: had the failure left a trace of it in memory,
    // it might now be taken for a repeat.
    store->ingest(batchOf({record("A")}, {}, {observation(0, kT + 500, 0, 50, 1)}));
    EXPECT_EQ(value(*c, "SELECT count(*) FROM battery_obs"), 1);
}
