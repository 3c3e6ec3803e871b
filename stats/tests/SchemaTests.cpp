#include "StoreTestSupport.hpp"

#include "stats/Records/StatsSignal.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace WexStats;
using StatsTesting::StoreTest;

namespace {

using Schema = StoreTest;

// name → (without rowid, strict) of every table of the main schema.
std::map<std::string, std::pair<bool, bool>> tables(SQLiteConnection& connection) {
    std::map<std::string, std::pair<bool, bool>> result;
    const auto statement = connection.prepare("SELECT name, wr, strict FROM pragma_table_list WHERE schema = 'main' "
                                              "AND type = 'table' AND name NOT LIKE 'sqlite_%'");
    const SQLiteStatement::ResetOnExit resetting(*statement);
    while (statement->step()) {
        result[statement->columnText(0)] = {statement->columnInt64(1) != 0, statement->columnInt64(2) != 0};
    }
    return result;
}

std::set<std::string> indexes(SQLiteConnection& connection) {
    std::set<std::string> result;
    const auto statement = connection.prepare("SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL");
    const SQLiteStatement::ResetOnExit resetting(*statement);
    while (statement->step()) result.insert(statement->columnText(0));
    return result;
}

} // namespace

TEST_F(Schema, NewFileGetsVersionOneEveryTableBothIndexesAndTheSignals) {
    const auto store = openStore();
    const auto connection = raw();
    EXPECT_EQ(value(*connection, "PRAGMA user_version"), 1);

    // Every table is STRICT; four are rowid tables.
    const std::map<std::string, std::pair<bool, bool>> expected = {
        {"meta", {true, true}},          {"device", {false, true}},           {"device_alias", {true, true}},
        {"signal", {false, true}},       {"strings", {false, true}},          {"battery_obs", {true, true}},
        {"event", {true, true}},         {"session", {false, true}},          {"session_part", {true, true}},
        {"charge_cycle", {true, true}},  {"rollup_hour", {true, true}},       {"rollup_hour_part", {true, true}},
        {"rollup_day", {true, true}},    {"rollup_day_part", {true, true}},   {"battery_health_day", {true, true}},
        {"host_affinity", {true, true}}, {"alltime", {true, true}},
    };
    EXPECT_EQ(tables(*connection), expected);
    EXPECT_EQ(indexes(*connection), (std::set<std::string>{"event_by_time", "session_by_device"}));
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM pragma_index_info('event_by_time')"), 2);

    EXPECT_EQ(value(*connection, "SELECT count(*) FROM signal"), 21);
    for (const auto& entry : WexFoundation::EnumTraits<StatsSignal>::cases) {
        const auto statement = connection->prepare("SELECT name FROM signal WHERE id = ?");
        const SQLiteStatement::ResetOnExit resetting(*statement);
        statement->bind({entry.raw});
        ASSERT_TRUE(statement->step()) << entry.raw;
        EXPECT_EQ(statement->columnText(0), entry.name);
    }

    // The store's own connection runs with its settings.
    store->withConnectionForTesting([&](SQLiteConnection* own) {
        const auto mode = own->prepare("PRAGMA journal_mode");
        const SQLiteStatement::ResetOnExit resetting(*mode);
        ASSERT_TRUE(mode->step());
        EXPECT_EQ(mode->columnText(0), "wal");
        EXPECT_EQ(own->queryInt64("PRAGMA auto_vacuum"), 2);
        EXPECT_EQ(own->queryInt64("PRAGMA foreign_keys"), 1);
        EXPECT_EQ(own->queryInt64("PRAGMA synchronous"), 1);
    });
}

TEST_F(Schema, ExistingVersionsAreUsedAsTheyAreAndSignalsRewritten) {
    openStore().reset();
    raw()->execute("DELETE FROM signal WHERE id = 5; UPDATE signal SET name = 'x' WHERE id = 6;"
                   "CREATE TABLE kept (x INTEGER)");
    openStore().reset();
    auto connection = raw();
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM signal"), 21);
    EXPECT_EQ(connection->queryInt64("SELECT count(*) FROM signal WHERE id = 6 AND name = 'inEarLeft'"), 1);
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM sqlite_schema WHERE name = 'kept'"), 1);

    // A later version is left as it is (StoreOpening tests what the store does then).
    connection->setUserVersion(2);
    connection.reset();
    openStore().reset();
    EXPECT_EQ(value(*raw(), "PRAGMA user_version"), 2);
    EXPECT_EQ(value(*raw(), "SELECT count(*) FROM sqlite_schema WHERE name = 'kept'"), 1);
    EXPECT_FALSE(std::filesystem::exists(databaseURL().string() + "-corrupt-2025-12-15"));
}

// Tables and version commit together: a creation that fails leaves neither.
TEST_F(Schema, FailedMigrationLeavesNeitherTablesNorVersion) {
    std::filesystem::create_directories(library());
    auto connection = raw();
    connection->execute("CREATE TABLE alltime (x INTEGER)");
    const auto error = errorOf([&] { StatsStore::migrateSchema(*connection); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), SQLITE_ERROR);
    EXPECT_EQ(value(*connection, "PRAGMA user_version"), 0);
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM sqlite_schema"), 1);
    // The same file fails the whole open sequence.
    connection.reset();
    EXPECT_TRUE(errorOf([&] { StatsStore::openDatabase(databaseURL(), StatsStore::Configuration{}.busyTimeout); }));
}

// The version is part of the schema's transaction: when writing it fails,
// the tables are rolled back too, so the file never holds tables at version 0.
TEST_F(Schema, FailedVersionWriteRollsTheTablesBack) {
    std::filesystem::create_directories(library());
    auto connection = raw();
    const auto denyVersionWrites = [](void*, int action, const char* name, const char* argument, const char*,
                                      const char*) {
        const bool write = action == SQLITE_PRAGMA && name && std::string(name) == "user_version" && argument;
        return write ? SQLITE_DENY : SQLITE_OK;
    };
    sqlite3_set_authorizer(connection->handle(), denyVersionWrites, nullptr);
    const auto error = errorOf([&] { StatsStore::migrateSchema(*connection); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), SQLITE_AUTH);
    sqlite3_set_authorizer(connection->handle(), nullptr, nullptr);
    EXPECT_EQ(value(*connection, "PRAGMA user_version"), 0);
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM sqlite_schema"), 0);
    StatsStore::migrateSchema(*connection);
    EXPECT_EQ(value(*connection, "PRAGMA user_version"), 1);
}

TEST_F(Schema, ConstraintsCascadeOnlyWhereDeclared) {
    const auto store = openStore();
    auto connection = raw();
    connection->execute("PRAGMA foreign_keys = ON;"
                        "INSERT INTO device VALUES (1, 'A', 0, 'M', 'N', 1, 1);"
                        "INSERT INTO device_alias VALUES ('A', 1), ('A2', 1);"
                        "INSERT INTO battery_obs (device_key, part, ts, level, charge_state) VALUES (1, 0, 1, 50, 0);"
                        "INSERT INTO session (session_id, device_key, started_at) VALUES (7, 1, 100);"
                        "INSERT INTO session_part (session_id, part, start_level, end_level) VALUES (7, 0, 90, 80);"
                        "INSERT INTO meta VALUES ('n', 5), ('t', 'text');");
    EXPECT_EQ(value(*connection, "SELECT quality FROM battery_obs"), 0);
    EXPECT_EQ(value(*connection, "SELECT end_reason FROM session"), 0);
    EXPECT_EQ(value(*connection, "SELECT value FROM meta WHERE key = 'n'"), 5);

    const auto duplicate = errorOf([&] { connection->execute("INSERT INTO device VALUES (2, 'A', 0, 'M', 'N', 1, 1)"); });
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->code() & 0xFF, SQLITE_CONSTRAINT);
    EXPECT_TRUE(errorOf([&] { connection->execute("INSERT INTO battery_obs (device_key, part, ts, level) VALUES (1, 0, 2, 5)"); }));

    connection->execute("DELETE FROM device WHERE device_key = 1; DELETE FROM session WHERE session_id = 7");
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM device_alias"), 0);
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM session_part"), 0);
    EXPECT_EQ(value(*connection, "SELECT count(*) FROM battery_obs"), 1);
}

// A database holding a row in every table passes the open's quick check, so
// reopening it never moves the history aside.
TEST_F(Schema, FullDatabasePassesTheQuickCheckOnReopen) {
    openStore().reset();
    raw()->execute(
        "INSERT INTO meta VALUES ('last_prune', 1);"
        "INSERT INTO device VALUES (1, 'A', 0, 'M', 'N', 1, 1);"
        "INSERT INTO device_alias VALUES ('A', 1);"
        "INSERT INTO strings (value) VALUES ('A1692');"
        "INSERT INTO battery_obs (device_key, part, ts, level, charge_state, quality) VALUES (1, 2, 5, 50, 0, 8);"
        "INSERT INTO event (device_key, ts, signal, value, seq) VALUES (1, 5, 4, 1, 0);"
        "INSERT INTO session (device_key, started_at, ended_at, host_lsb) VALUES (1, 5, 9, 3);"
        "INSERT INTO session_part (session_id, part, start_level, end_level) VALUES (1, 2, 90, 80);"
        "INSERT INTO charge_cycle VALUES (1, 2, 5, 9, 10, 90);"
        "INSERT INTO rollup_hour (device_key, hour, connected_s) VALUES (1, 3600, 5);"
        "INSERT INTO rollup_day (device_key, day, connected_s) VALUES (1, 86400, 5);"
        "INSERT INTO rollup_hour_part (device_key, part, hour, level_min, level_max, level_first, level_last) "
        "  VALUES (1, 2, 3600, 1, 2, 3, 4);"
        "INSERT INTO rollup_day_part (device_key, part, day, level_min, level_max, level_first, level_last) "
        "  VALUES (1, 2, 86400, 1, 2, 3, 4);"
        "INSERT INTO battery_health_day (device_key, day, max_capacity) VALUES (1, 86400, 4800);"
        "INSERT INTO host_affinity (device_key, host_lsb) VALUES (1, 3);"
        "INSERT INTO alltime (device_key) VALUES (1);");
    EXPECT_TRUE(raw()->quickCheck());
    const auto store = openStore();
    EXPECT_FALSE(std::filesystem::exists(databaseURL().string() + "-corrupt-2025-12-15"));
    EXPECT_EQ(store->deviceKeys("A"), std::vector<std::int64_t>{1});
}
