#include "StoreTestSupport.hpp"

#include <gtest/gtest.h>

using namespace WexStats;
using StatsTesting::FakeResolver;
using StatsTesting::StoreTest;

namespace {

using DeviceIdentity = StoreTest;

std::vector<std::string> aliasesOf(SQLiteConnection& connection, std::int64_t key) {
    std::vector<std::string> aliases;
    const auto statement = connection.prepare("SELECT alias FROM device_alias WHERE device_key = ? ORDER BY alias");
    const SQLiteStatement::ResetOnExit resetting(*statement);
    statement->bind({key});
    while (statement->step()) aliases.push_back(statement->columnText(0));
    return aliases;
}

} // namespace

TEST_F(DeviceIdentity, NewIdentifierMakesOneDeviceAndIsCached) {
    const auto store = openStore();
    EXPECT_EQ(store->deviceKeys("A"), std::vector<std::int64_t>{});
    const auto connection = raw();
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM device"), 0);

    EXPECT_EQ(store->deviceKey(record("A"), 100), 1);
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM device WHERE canonical_id = 'A' AND first_seen = 100 "
                                 "AND last_seen = 100 AND kind = 0 AND model = 'Device1,1' AND name = 'Buds'"),
              1);
    EXPECT_EQ(aliasesOf(*connection, 1), std::vector<std::string>{"A"});
    EXPECT_EQ(store->memoryStateForTesting().keyCache, (std::map<std::string, std::int64_t>{{"A", 1}}));

    // Cached: the database is not touched again.
    EXPECT_EQ(store->deviceKey(record("A", "Renamed"), 200), 1);
    EXPECT_EQ(value(*connection, "SELECT last_seen FROM device"), 100);

    // Without the cache (a new store) the row is updated, kind and first sighting kept.
    const auto later = openStore();
    auto renamed = record("A", "Renamed");
    renamed.kind = 4;
    EXPECT_EQ(later->deviceKey(renamed, 300), 1);
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM device WHERE name = 'Renamed' AND last_seen = 300 "
                                 "AND first_seen = 100 AND kind = 0"),
              1);
}

// Text is bound with its byte count: identifiers that differ after a NUL stay two devices.
TEST_F(DeviceIdentity, IdentifiersThatDifferOnlyAfterANulAreTwoDevices) {
    const auto store = openStore();
    EXPECT_EQ(store->deviceKey(record(std::string("id\0one", 6)), 100), 1);
    EXPECT_EQ(store->deviceKey(record(std::string("id\0two", 6)), 100), 2);
    EXPECT_EQ(store->deviceKeys(std::string("id\0two", 6)), std::vector<std::int64_t>{2});
    EXPECT_EQ(store->deviceKeys("id"), std::vector<std::int64_t>{});
}

TEST_F(DeviceIdentity, ResolverJoinsTheIdentifiersOfOneDevice) {
    auto resolver = std::make_shared<FakeResolver>();
    resolver->add("C", {"A", "B"});
    const auto store = openStore(resolver);
    EXPECT_EQ(store->deviceKey(record("A"), 100), 1);
    const auto connection = raw();
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM device WHERE canonical_id = 'C'"), 1);
    EXPECT_EQ(aliasesOf(*connection, 1), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(store->deviceKey(record("B"), 200), 1);
    EXPECT_EQ(store->deviceKeys("C"), std::vector<std::int64_t>{1});
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM device"), 1);

    // Without a resolver the same identifiers are two devices.
    std::filesystem::remove_all(library());
    const auto plain = openStore();
    EXPECT_EQ(plain->deviceKey(record("A"), 100), 1);
    EXPECT_EQ(plain->deviceKey(record("B"), 100), 2);
}

// A hand-made database where A and B were recorded as two devices, each
// with one row in every table a merge moves or folds, colliding where a
// table has a key to collide on.
TEST_F(DeviceIdentity, MergeMovesRowsAndFoldsEveryRollUp) {
    openStore().reset();
    raw()->execute(
        "INSERT INTO device VALUES (1, 'A', 0, 'M', 'N', 10, 10), (2, 'B', 0, 'M', 'N', 20, 20);"
        "INSERT INTO device_alias VALUES ('A', 1), ('B', 2), ('B-old', 2);"
        "INSERT INTO battery_obs VALUES (1, 2, 500, 40, 0, 0), (2, 2, 500, 41, 0, 0), (2, 3, 500, 42, 0, 0);"
        "INSERT INTO event (device_key, ts, signal, value, seq) VALUES (1, 500, 4, 1, 0), (2, 500, 4, 2, 0), "
        "  (2, 600, 4, 3, 0);"
        "INSERT INTO session (session_id, device_key, started_at, ended_at) VALUES (1, 1, 0, 10), (2, 2, 20, 30);"
        "INSERT INTO charge_cycle VALUES (1, 2, 100, 200, 10, 90), (2, 2, 100, 300, 20, 95);"
        "INSERT INTO rollup_hour VALUES (1, 3600, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), "
        "  (2, 3600, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100), (2, 7200, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0);"
        "INSERT INTO rollup_day VALUES (1, 86400, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), "
        "  (2, 86400, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100);"
        "INSERT INTO rollup_hour_part VALUES (1, 2, 3600, 30, 60, 60, 30, 100, 30, 0, 4), "
        "  (2, 2, 3600, 20, 50, 50, 20, 200, 30, 5, 6);"
        "INSERT INTO rollup_day_part VALUES (1, 2, 86400, 30, 60, 60, 30, 100, 30, 0, 4), "
        "  (2, 2, 86400, 40, 70, 70, 40, 200, 30, 5, 6);"
        "INSERT INTO battery_health_day VALUES (1, 86400, 4800, 5000, NULL, 600), (2, 86400, 4700, NULL, 3000, NULL);"
        "INSERT INTO host_affinity VALUES (1, 1193046, 100, 1), (2, 1193046, 50, 2);"
        "INSERT INTO alltime VALUES (1, 1, 100, 2), (2, 3, 50, 4);"
        "INSERT INTO meta VALUES ('rollup_hour_watermark_1', 7200), ('rollup_hour_watermark_2', 3600);");

    auto resolver = std::make_shared<FakeResolver>();
    resolver->add("A", {"A", "B"});
    const auto store = openStore(resolver);
    EXPECT_EQ(store->deviceKey(record("A", "Merged"), 900), 1);

    const auto c = raw();
    const auto rows = [&](const std::string& table) {
        return value(*c, "SELECT count(*) FROM " + table + " WHERE device_key = 2");
    };
    for (const char* table : {"device", "device_alias", "battery_obs", "event", "session", "charge_cycle",
                              "rollup_hour", "rollup_day", "rollup_hour_part", "rollup_day_part",
                              "battery_health_day", "host_affinity", "alltime"}) {
        EXPECT_EQ(rows(table), 0) << table;
    }
    EXPECT_EQ(aliasesOf(*c, 1), (std::vector<std::string>{"A", "B", "B-old"}));
    EXPECT_EQ(value(*c, "SELECT count(*) FROM device WHERE name = 'Merged' AND last_seen = 900 AND first_seen = 10"), 1);

    // Raw rows: the moved row replaces the colliding one.
    EXPECT_EQ(value(*c, "SELECT level FROM battery_obs WHERE device_key = 1 AND part = 2 AND ts = 500"), 41);
    EXPECT_EQ(value(*c, "SELECT count(*) FROM battery_obs WHERE device_key = 1"), 2);
    EXPECT_EQ(value(*c, "SELECT value FROM event WHERE device_key = 1 AND ts = 500"), 2);
    EXPECT_EQ(value(*c, "SELECT count(*) FROM event WHERE device_key = 1"), 2);
    EXPECT_EQ(value(*c, "SELECT count(*) FROM session WHERE device_key = 1"), 2);
    EXPECT_EQ(value(*c, "SELECT ended_at FROM charge_cycle WHERE device_key = 1"), 300);

    // Roll-ups fold.
    EXPECT_EQ(value(*c, "SELECT connected_s * 1000 + disconnects FROM rollup_hour WHERE device_key = 1 AND hour = 3600"),
              11110);
    EXPECT_EQ(value(*c, "SELECT listening_s + call_s + in_ear_l_s + in_ear_r_s + anc_s + transparency_s + "
                        "adaptive_s + lid_opens FROM rollup_hour WHERE hour = 3600"),
              (2 + 3 + 4 + 5 + 6 + 7 + 8 + 9) * 11);
    EXPECT_EQ(value(*c, "SELECT connected_s FROM rollup_hour WHERE device_key = 1 AND hour = 7200"), 5);
    EXPECT_EQ(value(*c, "SELECT disconnects FROM rollup_day WHERE device_key = 1"), 110);
    EXPECT_EQ(value(*c, "SELECT level_min || ',' || level_max || ',' || level_first || ',' || level_last || ',' || "
                        "charging_s || ',' || drained_pct || ',' || charged_pct || ',' || sample_count = "
                        "'20,60,60,30,300,60,5,10' FROM rollup_hour_part WHERE device_key = 1"),
              1);
    EXPECT_EQ(value(*c, "SELECT level_min || ',' || level_max = '30,70' FROM rollup_day_part WHERE device_key = 1"), 1);
    EXPECT_EQ(value(*c, "SELECT max_capacity || ',' || design_capacity || ',' || current_capacity_min || ',' || "
                        "est_full_drain_minutes = '4700,5000,3000,600' FROM battery_health_day WHERE device_key = 1"),
              1);
    EXPECT_EQ(value(*c, "SELECT seconds * 100 + sessions FROM host_affinity WHERE device_key = 1"), 15003);
    EXPECT_EQ(value(*c, "SELECT session_count * 10000 + connected_s * 10 + charge_cycles FROM alltime "
                        "WHERE device_key = 1"),
              41506);

    // The survivor keeps the smaller watermark; the old key's is gone.
    EXPECT_EQ(value(*c, "SELECT value FROM meta WHERE key = 'rollup_hour_watermark_1'"), 3600);
    EXPECT_EQ(value(*c, "SELECT count(*) FROM meta WHERE key = 'rollup_hour_watermark_2'"), 0);
    EXPECT_EQ(store->deviceKeys("B"), std::vector<std::int64_t>{1});
}

// The merge's in-memory changes wait for the commit: a rolled-back merge
// leaves the cache and the watermarks as they were.
TEST_F(DeviceIdentity, MergeChangesMemoryOnlyWhenItCommits) {
    auto resolver = std::make_shared<FakeResolver>();
    const auto store = openStore(resolver);
    EXPECT_EQ(store->deviceKey(record("A"), 100), 1);
    EXPECT_EQ(store->deviceKey(record("B"), 100), 2);
    resolver->add("C", {"A", "B", "C"});

    failInserts(*store, "device_alias", SQLITE_ERROR);
    EXPECT_TRUE(errorOf([&] { store->deviceKey(record("C"), 200); }));
    auto state = store->memoryStateForTesting();
    EXPECT_EQ(state.keyCache, (std::map<std::string, std::int64_t>{{"A", 1}, {"B", 2}}));
    EXPECT_TRUE(state.ingestWatermarks.empty());
    EXPECT_EQ(value(*raw(), "SELECT count(*) FROM device"), 2);

    store->withConnectionForTesting([](SQLiteConnection* c) { c->execute("DROP TRIGGER temp.fail_device_alias"); });
    EXPECT_EQ(store->deviceKey(record("C"), 200), 1);
    state = store->memoryStateForTesting();
    EXPECT_EQ(state.keyCache, (std::map<std::string, std::int64_t>{{"A", 1}, {"C", 1}}));
    EXPECT_EQ(state.ingestWatermarks, (std::map<std::int64_t, std::int64_t>{{1, 0}}));
    EXPECT_EQ(value(*raw(), "SELECT value FROM meta WHERE key = 'rollup_hour_watermark_1'"), 0);
    EXPECT_EQ(store->deviceKeys("B"), std::vector<std::int64_t>{1});
}

TEST_F(DeviceIdentity, KeysOfAnIdentifierFollowItsAliasesWithoutWriting) {
    auto resolver = std::make_shared<FakeResolver>();
    const auto store = openStore(resolver);
    store->deviceKey(record("A"), 100);
    store->deviceKey(record("B"), 100);
    resolver->add("A", {"A", "B"});
    auto keys = store->deviceKeys("A");
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(value(*raw(), "SELECT count(*) FROM device_alias"), 2);
    EXPECT_EQ(store->deviceKeys("unknown"), std::vector<std::int64_t>{});
}
