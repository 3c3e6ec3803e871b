#include "StoreWriteSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace WexStats;
using namespace StatsTesting;

namespace SessionStoreTesting {

using SessionStore = StoreTest;
using S = StatsSignal;

constexpr std::int64_t kStart = 1765800000 - 3600;
constexpr std::int64_t kSessionHost = 0x123456;
constexpr std::int64_t kLaterHost = 0x654321;

std::string at(std::int64_t offset) { return std::to_string(kStart + offset); }

} // namespace SessionStoreTesting

using namespace SessionStoreTesting;

TEST_F(SessionStore, AClosedSessionCarriesItsSecondsPartsHostAndTotals) {
    const auto store = openStore();
    store->ingest(batchOf(
        {record("A"), record("B")},
        {signalEvent(0, kStart, S::hostLSB, kSessionHost), signalEvent(0, kStart, S::hostConnection, 1),
         signalEvent(0, kStart + 10, S::audioState, 1), signalEvent(0, kStart + 20, S::listeningMode, 1),
         signalEvent(0, kStart + 50, S::inEarLeft, 1), signalEvent(0, kStart + 100, S::audioState, 2),
         signalEvent(0, kStart + 200, S::audioState, 3), signalEvent(1, kStart, S::hostConnection, 1),
         signalEvent(1, kStart + 60, S::presence, 0)},
        {observation(0, kStart, 2, 80), observation(0, kStart + 100, 2, 78), observation(0, kStart + 150, 2, 10, 0, 1),
         observation(0, kStart + 200, 2, 79, 0, 8), observation(0, kStart + 100, 3, 50, 0, 2)}));
    const auto c = raw();
    EXPECT_EQ(value(*c, "SELECT host_lsb FROM session WHERE device_key = 1"), kSessionHost);

    // A host reported while the session runs becomes its host.
    store->ingest(batchOf({record("A")}, {signalEvent(0, kStart + 250, S::hostLSB, kLaterHost),
                                          signalEvent(0, kStart + 300, S::presence, 0)}));
    EXPECT_EQ(rowsOf(*c, "SELECT device_key, started_at, ended_at, end_reason, listening_s, call_s, anc_s, "
                         "transparency_s, adaptive_s, in_ear_l_s, in_ear_r_s, disconnects, host_lsb FROM session "
                         "ORDER BY device_key"),
              (std::vector<std::string>{"1|" + at(0) + "|" + at(300) + "|2|90|200|280|0|0|250|0|0|" +
                                            std::to_string(kLaterHost),
                                        "2|" + at(0) + "|" + at(60) + "|2|0|0|0|0|0|0|0|0|NULL"}));
    // Part 2: 80, 78, (stale 10 skipped), 79; part 3 had no reliable sample.
    EXPECT_EQ(rowsOf(*c, "SELECT session_id, part, start_level, end_level, drained_pct, charged_pct FROM session_part"),
              std::vector<std::string>{"1|2|80|79|2|1"});
    EXPECT_EQ(rowsOf(*c, "SELECT * FROM host_affinity"),
              std::vector<std::string>{"1|" + std::to_string(kLaterHost) + "|300|1"});
    EXPECT_EQ(rowsOf(*c, "SELECT * FROM alltime ORDER BY device_key"),
              (std::vector<std::string>{"1|1|300|0", "2|1|60|0"}));
}

TEST_F(SessionStore, TheNextStoreClosesOrphansAtTheirLastRowOnce) {
    {
        const auto first = openStore();
        first->ingest(
            batchOf({record("A")},
                    {signalEvent(0, kStart, S::hostConnection, 1), signalEvent(0, kStart + 50, S::audioState, 1)},
                    {observation(0, kStart + 100, 0, 60)}));
    }
    // An orphan whose device left no row after its start (one before it).
    raw()->execute("INSERT INTO session (session_id, device_key, started_at) VALUES (7, 7, " + at(1000) + ");"
                   "INSERT INTO event (device_key, ts, signal, value) VALUES (7, " + at(900) + ", 2, 1);");
    const auto second = openStore();
    second->ingest(batchOf({record("C")}, {signalEvent(0, kStart + 2000, S::lidOpen, 1)}));
    const auto c = raw();
    EXPECT_EQ(rowsOf(*c, "SELECT session_id, device_key, ended_at, end_reason, listening_s FROM session"),
              (std::vector<std::string>{"1|1|" + at(100) + "|5|50", "7|7|" + at(1000) + "|5|0"}));
    EXPECT_EQ(rowsOf(*c, "SELECT * FROM alltime ORDER BY device_key"),
              (std::vector<std::string>{"1|1|100|0", "7|1|0|0"}));

    // A recovery that fails is not tried again by the same store.
    c->execute("INSERT INTO session (session_id, device_key, started_at) VALUES (9, 7, " + at(3000) + ")");
    const auto third = openStore();
    failInserts(*third, "alltime", SQLITE_ERROR);
    third->ingest(batchOf({record("C")}, {signalEvent(0, kStart + 3000, S::lidOpen, 0)}));
    third->withConnectionForTesting(
        [](SQLiteConnection* connection) { connection->execute("DROP TRIGGER temp.fail_alltime"); });
    third->ingest(batchOf({record("C")}, {signalEvent(0, kStart + 3001, S::lidOpen, 1)}));
    EXPECT_EQ(value(*c, "SELECT count(*) FROM session WHERE ended_at IS NULL"), 1);
    EXPECT_EQ(value(*c, "SELECT count(*) FROM event WHERE device_key = 2"), 3);
    EXPECT_TRUE(third->memoryStateForTesting().didRecoverOrphanedSessions);
}

TEST_F(SessionStore, AMergeClosesTheAbsorbedKeysSessionAsUnknown) {
    auto resolver = std::make_shared<FakeResolver>();
    const auto store = openStore(resolver);
    store->ingest(batchOf({record("A")}, {signalEvent(0, kStart, S::hostConnection, 1)}));
    store->ingest(batchOf({record("B")}, {signalEvent(0, kStart + 100, S::hostConnection, 1)},
                          {observation(0, kStart + 500, 0, 70)}));
    resolver->add("C", {"A", "B", "C"});
    store->ingest(batchOf({record("C")}, {}, {observation(0, kStart + 600, 0, 69)}));

    EXPECT_EQ(rowsOf(*raw(), "SELECT session_id, device_key, ended_at, end_reason FROM session ORDER BY session_id"),
              (std::vector<std::string>{"1|1|NULL|0", "2|1|" + at(500) + "|0"}));
    const auto state = store->memoryStateForTesting();
    EXPECT_EQ(state.openSessions, (std::map<std::int64_t, std::int64_t>{{1, 1}}));
    EXPECT_FALSE(state.sessionTracker.states.contains(2));
}

TEST_F(SessionStore, TheTickClosesASessionIdleForLongerThanTheTimeOut) {
    const auto store = openStore();
    store->ingest(batchOf({record("A")}, {signalEvent(0, kStart, S::hostConnection, 1)}));
    const auto tick = [&] { onStoreQueue(*store, [&] { store->sessionTick(); }); };
    *now = kStart + 900;
    tick();
    EXPECT_EQ(value(*raw(), "SELECT count(*) FROM session WHERE ended_at IS NULL"), 1);
    *now = kStart + 901;
    tick();
    EXPECT_EQ(rowsOf(*raw(), "SELECT ended_at, end_reason FROM session"), std::vector<std::string>{at(0) + "|4"});
    EXPECT_TRUE(store->memoryStateForTesting().openSessions.empty());
}

// A batch that fails after closing a session leaves memory as the file is:
// replaying the batches afterwards gives exactly an undisturbed run's rows.
TEST_F(SessionStore, AFailedBatchLeavesNoTraceInMemory) {
    const std::vector<ObservationBatch> batches = {
        batchOf({record("A")},
                {signalEvent(0, kStart, S::hostConnection, 1), signalEvent(0, kStart + 10, S::audioState, 1)},
                {observation(0, kStart, 0, 80), observation(0, kStart + 200, 0, 70)}),
        batchOf({record("A")}, {signalEvent(0, kStart + 300, S::presence, 0)}, {observation(0, kStart + 300, 0, 65)}),
        batchOf({record("A")}, {signalEvent(0, kStart + 400, S::hostConnection, 1)}),
    };
    const WexTesting::TemporaryFolder otherFolder;
    const auto undisturbed = openStoreAt(otherFolder.path() / "WexStats2.sqlite");
    for (const auto& batch : batches) undisturbed->ingest(batch);

    const auto store = openStore();
    store->ingest(batches[0]);
    store->withConnectionForTesting([](SQLiteConnection* connection) {
        connection->execute("CREATE TEMP TRIGGER refuse_alltime BEFORE INSERT ON main.alltime "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    store->ingest(batches[1]);
    EXPECT_EQ(value(*raw(), "SELECT count(*) FROM session WHERE ended_at IS NULL"), 1);
    store->withConnectionForTesting(
        [](SQLiteConnection* connection) { connection->execute("DROP TRIGGER temp.refuse_alltime"); });
    for (const auto& batch : batches) store->ingest(batch);

    SQLiteConnection expected((otherFolder.path() / "WexStats2.sqlite").string(), 5000);
    const auto c = raw();
    for (const char* table : {"device", "device_alias", "event", "battery_obs", "session", "session_part",
                              "charge_cycle", "host_affinity", "alltime", "strings"}) {
        const std::string sql = std::string("SELECT * FROM ") + table;
        auto rows = rowsOf(*c, sql);
        auto expectedRows = rowsOf(expected, sql);
        std::sort(rows.begin(), rows.end());
        std::sort(expectedRows.begin(), expectedRows.end());
        EXPECT_EQ(rows, expectedRows) << table;
    }
    EXPECT_EQ(value(*c, "SELECT count(*) FROM session"), 2);
    const auto state = store->memoryStateForTesting();
    const auto expectedState = undisturbed->memoryStateForTesting();
    EXPECT_EQ(state.sessionTracker, expectedState.sessionTracker);
    EXPECT_EQ(state.openSessions, expectedState.openSessions);
    EXPECT_EQ(state.ingestWatermarks, expectedState.ingestWatermarks);
    EXPECT_EQ(state.chargeStates, expectedState.chargeStates);
}

TEST_F(SessionStore, ReadersLoadOneDevicesRowsWithTheirFixedStatements) {
    const auto store = openStore();
    raw()->execute("INSERT INTO event (device_key, ts, signal, value, seq) VALUES "
                   "(1, 50, 2, 1, 0), (1, 100, 4, 1, 0), (1, 100, 4, 2, 1), (1, 200, 99, 5, 0), (1, 300, 4, 3, 0), "
                   "(2, 75, 4, 9, 0);"
                   "INSERT INTO battery_obs (device_key, part, ts, level, charge_state) VALUES "
                   "(1, 0, 100, 50, 0), (1, 0, 150, 49, 0), (2, 0, 160, 10, 0);");
    const StatementTrace trace(*store);
    onStoreQueue(*store, [&] {
        const S asked[] = {S::audioState, S::hostConnection, S::lidOpen};
        EXPECT_EQ(store->lastValues(1, asked, 100), (SignalTimelineIntegrator::SignalValues{{S::hostConnection, 1}}));
        EXPECT_EQ(store->lastValues(1, asked, 101),
                  (SignalTimelineIntegrator::SignalValues{{S::hostConnection, 1}, {S::audioState, 2}}));
        EXPECT_EQ(store->events(1, 50, 200),
                  (std::vector<SignalTimelineIntegrator::Event>{
                      {50, S::hostConnection, 1}, {100, S::audioState, 1}, {100, S::audioState, 2}}));
        EXPECT_EQ(store->activityPoints(1, 50, 200), (std::vector<std::int64_t>{50, 100, 150, 200}));
        EXPECT_EQ(store->activityPoints(1, 51, 99), std::vector<std::int64_t>{});
    });
    EXPECT_TRUE(trace.ran("SELECT value FROM event WHERE device_key = ? AND signal = ? AND ts < ? "
                          "ORDER BY ts DESC, seq DESC LIMIT 1"));
    EXPECT_TRUE(trace.ran("SELECT ts, signal, value FROM event WHERE device_key = ? AND ts >= ? AND ts <= ? "
                          "ORDER BY ts, seq"));
    EXPECT_TRUE(trace.ran("SELECT ts FROM event WHERE device_key = ?1 AND ts >= ?2 AND ts <= ?3\nUNION\n"
                          "SELECT ts FROM battery_obs WHERE device_key = ?1 AND ts >= ?2 AND ts <= ?3\nORDER BY 1"));
}
