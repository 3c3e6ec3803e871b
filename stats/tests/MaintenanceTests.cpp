/*
 * Checks the store's upkeep: rolling raw events up into hours, pruning old rows and checkpointing
 * the file. Most rows are written straight into the tables over a second connection, with chosen
 * times that ingest() might move; then the pruning steps run on the store's queue, or
 * runMaintenance() does the whole pass. The steps are tied together by values in the meta table: a
 * device's hour watermark tells how far its events are rolled up and so how far pruning may go,
 * and last_prune tells when pruning is due.
 */
#include "StoreWriteSupport.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <thread>

using namespace WexStats;
using namespace StatsTesting;

namespace MaintenanceTesting {

using S = StatsSignal;

// A whole hour (490500 times 3600), so subtracting multiples of 3600 gives exact hour starts,
// which the catch-up test relies on.
constexpr std::int64_t kNow = 1765800000;
// Ninety days back, the age limit for raw events and battery observations. A row exactly at this
// time is kept.
constexpr std::int64_t kCutoff = kNow - 7776000;

std::int64_t signalValue(S signal) { return WexFoundation::rawValue(signal); }

class Maintenance : public StoreTest {
protected:
    // Registers devices A, B, ... one after the other, so they get the keys 1, 2, ... that the
    // tests use in their rows.
    std::unique_ptr<StatsStore> storeWithDevices(int count, StatsStore::Configuration configuration = {}) {
        auto store = openStoreAt(databaseURL(), nullptr, std::move(configuration));
        for (int index = 0; index < count; ++index) {
            store->deviceKey(record(std::string(1, static_cast<char>('A' + index))), kNow);
        }
        return store;
    }
    // Goes around ingest(), so time, value and seq are stored as given and the store's memory
    // learns nothing of the row.
    static void event(SQLiteConnection& c, std::int64_t key, std::int64_t ts, S signal, std::int64_t value,
                      std::int64_t seq = 0) {
        c.run("INSERT INTO event (device_key, ts, signal, value, seq) VALUES (?, ?, ?, ?, ?)",
              {key, ts, signalValue(signal), value, seq});
    }
    static void setMeta(SQLiteConnection& c, const std::string& key, std::int64_t value) {
        c.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", {key, value});
    }
    // Reads the raw bytes, so two calls can show whether the file changed. A file that cannot be
    // opened gives an empty string.
    static std::string contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

// Joins numbers the way rowsOf() prints columns: {1, 2} becomes "1|2".
std::string row(std::initializer_list<std::int64_t> values) {
    std::string text;
    for (const auto value : values) text += (text.empty() ? "" : "|") + std::to_string(value);
    return text;
}


TEST_F(Maintenance, PruningIsDueAfterSevenDaysOrWhenTheLastOneLiesAhead) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> lastPrune;
        bool prunes;
    };
    // 604,800 s are seven days, and the limit itself already counts as due. A time ahead of the
    // clock has to count too, or pruning would stop until the clock caught up.
    const Case cases[] = {
        {"never pruned", std::nullopt, true},
        {"604,799 s ago", kNow - 604799, false},
        {"604,800 s ago", kNow - 604800, true},
        {"a day ahead: the clock went back", kNow + 86400, true},
    };
    *now = kNow;
    const auto store = openStore();
    const auto c = raw();
    for (const auto& testCase : cases) {
        // A case that prunes leaves kNow behind, which would make the next one look freshly
        // pruned.
        c->run("DELETE FROM meta WHERE key = 'last_prune'");
        if (testCase.lastPrune) setMeta(*c, "last_prune", *testCase.lastPrune);
        onStoreQueue(*store, [&] { store->pruneIfDue(); });
        // No case starts with last_prune at kNow, so finding that value means this call pruned.
        EXPECT_EQ(value(*c, "SELECT value FROM meta WHERE key = 'last_prune'") == kNow, testCase.prunes)
            << testCase.name;
    }
}

TEST_F(Maintenance, PruningCarriesEachValueToTheCutoffOnce) {
    *now = kNow;
    const auto store = storeWithDevices(1);
    const auto c = raw();
    // Everything counts as rolled up, so the cutoff applies in full and is not held back.
    setMeta(*c, StatsStore::hourWatermarkKey(1), kNow);
    // Of the two old connection values just the later one, 0, is the state at the cutoff and is
    // carried there; the 1 before it goes.
    event(*c, 1, kCutoff - 500, S::hostConnection, 1);
    event(*c, 1, kCutoff - 100, S::hostConnection, 0);
    event(*c, 1, kCutoff - 50, S::audioState, 2);
    // Another value already sits at (cutoff, seq 0): the carried one climbs to seq 1.
    event(*c, 1, kCutoff, S::audioState, 1);
    // Battery observations are not carried forward: the one 10 s before the cutoff is simply
    // removed.
    c->run("INSERT INTO battery_obs (device_key, part, ts, level, charge_state) VALUES (1, 1, ?, 50, 0), "
           "(1, 1, ?, 49, 0)",
           {kCutoff - 10, kCutoff});
    // The closed sessions ended 31,536,001 and 31,536,000 s ago. The limit is 365 days, so one
    // second decides between them.
    c->run("INSERT INTO session (device_key, started_at, ended_at) VALUES (1, ?, NULL), (1, ?, ?), (1, ?, ?)",
           {kNow - 40000000, kNow - 31600000, kNow - 31536001, kNow - 31600000, kNow - 31536000});
    // Hours are kept for 400 days; the one exactly that old stays, and the one before it goes.
    c->run("INSERT INTO rollup_hour (device_key, hour) VALUES (1, ?), (1, ?)",
           {kNow - 34560000 - 3600, kNow - 34560000});

    const std::vector<std::string> carried{
        row({kCutoff, signalValue(S::hostConnection), 0, 0}),
        row({kCutoff, signalValue(S::audioState), 1, 0}),
        row({kCutoff, signalValue(S::audioState), 2, 1}),
    };
    // The second pass has to find nothing left to carry. If it carried a value again, another row
    // would appear at the cutoff with a higher seq.
    for (int pass = 0; pass < 2; ++pass) {
        onStoreQueue(*store, [&] { store->pruneExpiredData(kNow); });
        EXPECT_EQ(rowsOf(*c, "SELECT ts, signal, value, seq FROM event ORDER BY signal, ts, seq"), carried)
            << "pass " << pass;
    }
    EXPECT_EQ(rowsOf(*c, "SELECT ts FROM battery_obs"), std::vector<std::string>{std::to_string(kCutoff)});
    // The open session stays however old; a closed one goes a year after its end.
    EXPECT_EQ(rowsOf(*c, "SELECT started_at, ended_at FROM session ORDER BY session_id"),
              (std::vector<std::string>{std::to_string(kNow - 40000000) + "|NULL",
                                        row({kNow - 31600000, kNow - 31536000})}));
    EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM rollup_hour"), 1);
}

TEST_F(Maintenance, RawRowsStayUntilTheirHoursAreRolledUp) {
    struct Case {
        const char* name;
        bool unrolledDevice;
        std::vector<std::string> remaining; // device key|ts
    };
    // In the first case device 1 is rolled up to cutoff - 7200, so pruning stops there for all:
    // the rows at -20000 and -10000 are carried to -7200, and those at -5000 and -3000 stay. In
    // the second, device 3 has a row at -9000 and no watermark, so nothing moves at all.
    const Case cases[] = {
        {"cutoff held back to the lowest watermark",
         false,
         {row({0, kCutoff - 7200}), row({1, kCutoff - 7200}), row({1, kCutoff - 5000}), row({2, kCutoff - 3000})}},
        {"a device with old rows and no watermark holds everything",
         true,
         {row({0, kCutoff - 20000}), row({1, kCutoff - 10000}), row({1, kCutoff - 5000}), row({2, kCutoff - 3000}),
          row({3, kCutoff - 9000})}},
    };
    *now = kNow;
    for (const auto& testCase : cases) {
        const auto url = library() / (std::string(testCase.unrolledDevice ? "unrolled" : "rolled") + ".sqlite");
        const auto store = openStoreAt(url);
        // C is registered in both cases and never gets a watermark; it holds pruning back just
        // when it has old rows.
        for (const char* id : {"A", "B", "C"}) store->deviceKey(record(id), kNow);
        const auto c = std::make_unique<SQLiteConnection>(url.string(), 5000);
        setMeta(*c, StatsStore::hourWatermarkKey(1), kCutoff - 7200);
        setMeta(*c, StatsStore::hourWatermarkKey(2), kNow);
        // The host's key 0 has no roll-up and holds nothing back.
        event(*c, 0, kCutoff - 20000, S::hostConnection, 1);
        event(*c, 1, kCutoff - 10000, S::inEarLeft, 1);
        event(*c, 1, kCutoff - 5000, S::inEarLeft, 0);
        event(*c, 2, kCutoff - 3000, S::inEarLeft, 0);
        if (testCase.unrolledDevice) event(*c, 3, kCutoff - 9000, S::inEarLeft, 1);
        // The new file has no last_prune, so pruning is due.
        onStoreQueue(*store, [&] { store->pruneIfDue(); });
        EXPECT_EQ(rowsOf(*c, "SELECT device_key, ts FROM event ORDER BY device_key, ts"), testCase.remaining)
            << testCase.name;
    }
}

TEST_F(Maintenance, AFailingHourSkipsDaysAndPruningButStillCheckpoints) {
    *now = kNow;
    const auto store = storeWithDevices(1);
    // The hour roll-up is the first step to write, so its failure shows what the rest of the pass
    // does without it.
    failInserts(*store, "rollup_hour", SQLITE_ERROR);
    {
        const auto c = raw();
        event(*c, 1, kNow - 7200, S::hostConnection, 1);
    }
    // Read after the insert, while the event is still in the write-ahead log, so a later
    // difference has to come from the checkpoint.
    const std::string before = contents(databaseURL());
    WexTesting::LogLines log;
    store->runMaintenance();
    // Log lines still waiting to be written would be missed by the check below.
    WexFoundation::DiskLog::flush();
    EXPECT_TRUE(log.contains("Maintenance failed: ")) << "no log line";
    const auto c = raw();
    // Neither an hour watermark nor last_prune: the failed hour was not marked as done, and
    // pruning did not run.
    EXPECT_EQ(rowsOf(*c, "SELECT key FROM meta"), std::vector<std::string>{});
    EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM rollup_hour"), 0);
    // The checkpoint copied the logged event into the database file.
    EXPECT_NE(contents(databaseURL()), before);
}

// runMaintenance() releases the queue after each hour: an ingest that arrives
// during a catch-up lands while hours are still due, and a later hour of the
// same pass counts it.
TEST_F(Maintenance, AnIngestDuringACatchUpLandsBetweenTwoHours) {
    constexpr int kHours = 20;
    const std::int64_t start = kNow - kHours * 3600;
    *now = kNow;
    // The lid opens again in the second-last hour, which is still due when the ingest lands.
    const std::int64_t lateHour = kNow - 2 * 3600;
    const auto batch = batchOf({record("A")}, {signalEvent(0, lateHour + 120, S::lidOpen, 1)});
    // The hook has to be in the configuration before the store exists, so it reaches the store
    // through this pointer, which is set before maintenance starts.
    StatsStore* storeInPass = nullptr;
    std::optional<int> hoursWhenIngested;
    StatsStore::Configuration configuration;
    configuration.afterMaintenanceHour = [&](int hoursRolledUp) {
        // The hook is called again after later hours; one ingest is enough.
        if (hoursWhenIngested) return;
        // The ingest runs on a thread of its own while maintenance waits here,
        // off the queue; were the queue held across the pass it could not finish.
        std::promise<void> ingested;
        std::thread ingester([&] {
            storeInPass->ingest(batch);
            ingested.set_value();
        });
        const bool landed = ingested.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        ingester.join();
        if (landed) hoursWhenIngested = hoursRolledUp;
    };
    const auto store = storeWithDevices(1, std::move(configuration));
    storeInPass = store.get();
    const auto c = raw();
    withTransaction(*c, [&] {
        // Odd hours open the lid and even ones close it. The second-last hour has index 18 and so
        // holds a close at 60 s; the ingested open at 120 s is the one opening it can count.
        for (int index = 0; index < kHours; ++index) event(*c, 1, start + index * 3600 + 60, S::lidOpen, index % 2);
    });

    store->runMaintenance();

    // The ingest landed after the first of twenty hours, so nineteen were still due.
    ASSERT_EQ(hoursWhenIngested, 1) << "the ingest waited for the whole catch-up";
    EXPECT_EQ(value(*c, "SELECT COUNT(*) FROM rollup_hour WHERE device_key = 1"), kHours);
    EXPECT_EQ(value(*c, "SELECT lid_opens FROM rollup_hour WHERE device_key = 1 AND hour = " +
                            std::to_string(lateHour)),
              1);
    // The last hour rolled up starts at kNow - 3600, so the watermark, which marks its end, is
    // kNow.
    EXPECT_EQ(value(*c, "SELECT value FROM meta WHERE key = '" + StatsStore::hourWatermarkKey(1) + "'"), kNow);
}

} // namespace MaintenanceTesting
