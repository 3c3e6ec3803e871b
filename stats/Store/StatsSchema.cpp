// The statistics database's schema (user version 1) and the signal rows.

#include "stats/Store/StatsStore.hpp"

#include "stats/Records/StatsSignal.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/SQLite/SQLiteError.hpp"

#include <sqlite3.h>

#include <map>
#include <set>
#include <string>

namespace WexStats {

namespace {

// Usage totals per device and hour or day; the two tables differ only in their time column.
std::string usageRollupTable(const std::string& table, const std::string& time) {
    return "CREATE TABLE " + table + " (\n"
           "  device_key INTEGER NOT NULL,\n"
           "  " + time + " INTEGER NOT NULL,\n"
           "  connected_s INTEGER NOT NULL DEFAULT 0,\n"
           "  listening_s INTEGER NOT NULL DEFAULT 0,\n"
           "  call_s INTEGER NOT NULL DEFAULT 0,\n"
           "  in_ear_l_s INTEGER NOT NULL DEFAULT 0,\n"
           "  in_ear_r_s INTEGER NOT NULL DEFAULT 0,\n"
           "  anc_s INTEGER NOT NULL DEFAULT 0,\n"
           "  transparency_s INTEGER NOT NULL DEFAULT 0,\n"
           "  adaptive_s INTEGER NOT NULL DEFAULT 0,\n"
           "  lid_opens INTEGER NOT NULL DEFAULT 0,\n"
           "  disconnects INTEGER NOT NULL DEFAULT 0,\n"
           "  PRIMARY KEY (device_key, " + time + ")\n"
           ") STRICT, WITHOUT ROWID;\n";
}

// Battery totals per device, part and hour or day: part comes before the time column.
std::string batteryRollupTable(const std::string& table, const std::string& time) {
    return "CREATE TABLE " + table + " (\n"
           "  device_key INTEGER NOT NULL,\n"
           "  part INTEGER NOT NULL,\n"
           "  " + time + " INTEGER NOT NULL,\n"
           "  level_min INTEGER NOT NULL,\n"
           "  level_max INTEGER NOT NULL,\n"
           "  level_first INTEGER NOT NULL,\n"
           "  level_last INTEGER NOT NULL,\n"
           "  charging_s INTEGER NOT NULL DEFAULT 0,\n"
           "  drained_pct INTEGER NOT NULL DEFAULT 0,\n"
           "  charged_pct INTEGER NOT NULL DEFAULT 0,\n"
           "  sample_count INTEGER NOT NULL DEFAULT 0,\n"
           "  PRIMARY KEY (device_key, part, " + time + ")\n"
           ") STRICT, WITHOUT ROWID;\n";
}

const std::string& schema() {
    static const std::string text =
        "CREATE TABLE meta (\n"
        "  key TEXT PRIMARY KEY,\n"
        "  value ANY\n"
        ") STRICT, WITHOUT ROWID;\n"
        "CREATE TABLE device (\n"
        "  device_key INTEGER PRIMARY KEY,\n"
        "  canonical_id TEXT NOT NULL UNIQUE,\n"
        "  kind INTEGER NOT NULL,\n"
        "  model TEXT NOT NULL,\n"
        "  name TEXT NOT NULL,\n"
        "  first_seen INTEGER NOT NULL,\n"
        "  last_seen INTEGER NOT NULL\n"
        ") STRICT;\n"
        "CREATE TABLE device_alias (\n"
        "  alias TEXT PRIMARY KEY,\n"
        "  device_key INTEGER NOT NULL REFERENCES device(device_key) ON DELETE CASCADE\n"
        ") STRICT, WITHOUT ROWID;\n"
        "CREATE TABLE signal (\n"
        "  id INTEGER PRIMARY KEY,\n"
        "  name TEXT NOT NULL UNIQUE\n"
        ") STRICT;\n"
        "CREATE TABLE strings (\n"
        "  id INTEGER PRIMARY KEY,\n"
        "  value TEXT NOT NULL UNIQUE\n"
        ") STRICT;\n"
        "CREATE TABLE battery_obs (\n"
        "  device_key INTEGER NOT NULL,\n"
        "  part INTEGER NOT NULL,\n"
        "  ts INTEGER NOT NULL,\n"
        "  level INTEGER NOT NULL,\n"
        "  charge_state INTEGER NOT NULL,\n"
        "  quality INTEGER NOT NULL DEFAULT 0,\n"
        "  PRIMARY KEY (device_key, part, ts)\n"
        ") STRICT, WITHOUT ROWID;\n"
        // seq is declared before value: the quick check of SQLite 3.40.0 to
        // 3.41.0 reports a false "NULL value" for a NOT NULL column declared
        // before a key column of a WITHOUT ROWID table, which would make every
        // open move a database holding events aside. Rows are only ever
        // written and read by column name.
        "CREATE TABLE event (\n"
        "  device_key INTEGER NOT NULL,\n"
        "  ts INTEGER NOT NULL,\n"
        "  signal INTEGER NOT NULL,\n"
        "  seq INTEGER NOT NULL DEFAULT 0,\n"
        "  value INTEGER NOT NULL,\n"
        "  PRIMARY KEY (device_key, signal, ts, seq)\n"
        ") STRICT, WITHOUT ROWID;\n"
        "CREATE INDEX event_by_time ON event (device_key, ts);\n"
        "CREATE TABLE session (\n"
        "  session_id INTEGER PRIMARY KEY,\n"
        "  device_key INTEGER NOT NULL,\n"
        "  started_at INTEGER NOT NULL,\n"
        "  ended_at INTEGER,\n"
        "  end_reason INTEGER NOT NULL DEFAULT 0,\n"
        "  host_lsb INTEGER,\n"
        "  listening_s INTEGER NOT NULL DEFAULT 0,\n"
        "  call_s INTEGER NOT NULL DEFAULT 0,\n"
        "  anc_s INTEGER NOT NULL DEFAULT 0,\n"
        "  transparency_s INTEGER NOT NULL DEFAULT 0,\n"
        "  adaptive_s INTEGER NOT NULL DEFAULT 0,\n"
        "  in_ear_l_s INTEGER NOT NULL DEFAULT 0,\n"
        "  in_ear_r_s INTEGER NOT NULL DEFAULT 0,\n"
        "  disconnects INTEGER NOT NULL DEFAULT 0\n"
        ") STRICT;\n"
        "CREATE INDEX session_by_device ON session (device_key, started_at);\n"
        "CREATE TABLE session_part (\n"
        "  session_id INTEGER NOT NULL REFERENCES session(session_id) ON DELETE CASCADE,\n"
        "  part INTEGER NOT NULL,\n"
        "  start_level INTEGER NOT NULL,\n"
        "  end_level INTEGER NOT NULL,\n"
        "  drained_pct INTEGER NOT NULL DEFAULT 0,\n"
        "  charged_pct INTEGER NOT NULL DEFAULT 0,\n"
        "  PRIMARY KEY (session_id, part)\n"
        ") STRICT, WITHOUT ROWID;\n"
        "CREATE TABLE charge_cycle (\n"
        "  device_key INTEGER NOT NULL,\n"
        "  part INTEGER NOT NULL,\n"
        "  started_at INTEGER NOT NULL,\n"
        "  ended_at INTEGER NOT NULL,\n"
        "  from_level INTEGER NOT NULL,\n"
        "  to_level INTEGER NOT NULL,\n"
        "  PRIMARY KEY (device_key, part, started_at)\n"
        ") STRICT, WITHOUT ROWID;\n" +
        usageRollupTable("rollup_hour", "hour") + batteryRollupTable("rollup_hour_part", "hour") +
        usageRollupTable("rollup_day", "day") + batteryRollupTable("rollup_day_part", "day") +
        "CREATE TABLE battery_health_day (\n"
        "  device_key INTEGER NOT NULL,\n"
        "  day INTEGER NOT NULL,\n"
        "  max_capacity INTEGER,\n"
        "  design_capacity INTEGER,\n"
        "  current_capacity_min INTEGER,\n"
        "  est_full_drain_minutes INTEGER,\n"
        "  PRIMARY KEY (device_key, day)\n"
        ") STRICT, WITHOUT ROWID;\n"
        "CREATE TABLE host_affinity (\n"
        "  device_key INTEGER NOT NULL,\n"
        "  host_lsb INTEGER NOT NULL,\n"
        "  seconds INTEGER NOT NULL DEFAULT 0,\n"
        "  sessions INTEGER NOT NULL DEFAULT 0,\n"
        "  PRIMARY KEY (device_key, host_lsb)\n"
        ") STRICT, WITHOUT ROWID;\n"
        "CREATE TABLE alltime (\n"
        "  device_key INTEGER PRIMARY KEY,\n"
        "  session_count INTEGER NOT NULL DEFAULT 0,\n"
        "  connected_s INTEGER NOT NULL DEFAULT 0,\n"
        "  charge_cycles INTEGER NOT NULL DEFAULT 0\n"
        ") STRICT, WITHOUT ROWID;\n";
    return text;
}

// table → its columns, for every table of the connection's main schema.
using TableColumns = std::map<std::string, std::set<std::string>>;

TableColumns tableColumns(SQLiteConnection& connection) {
    TableColumns result;
    const auto statement = connection.prepare(
        "SELECT m.name, c.name FROM sqlite_schema AS m, pragma_table_info(m.name) AS c "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'");
    const SQLiteStatement::ResetOnExit resetting(*statement);
    while (statement->step()) result[statement->columnText(0)].insert(statement->columnText(1));
    return result;
}

// What the schema declares, read from a database in memory that holds it.
const TableColumns& schemaColumns() {
    static const TableColumns columns = [] {
        SQLiteConnection reference(":memory:", 0);
        reference.execute(schema());
        return tableColumns(reference);
    }();
    return columns;
}

} // namespace

void StatsStore::checkSchema(SQLiteConnection& connection) {
    const TableColumns present = tableColumns(connection);
    for (const auto& [table, columns] : schemaColumns()) {
        const auto found = present.find(table);
        if (found == present.end()) throw SQLiteError(SQLITE_CORRUPT, "Database lacks the table " + table);
        for (const auto& column : columns) {
            if (!found->second.contains(column)) {
                throw SQLiteError(SQLITE_CORRUPT, "Database table " + table + " lacks the column " + column);
            }
        }
    }
}

void StatsStore::migrateSchema(SQLiteConnection& connection) {
    // Version 1 is current (openDatabase refuses newer ones); there is no upgrade path.
    if (connection.queryInt64("PRAGMA user_version").value_or(0) > 0) return;
    // Another process may be making the same new database: the version is
    // read again under the exclusive lock, and tables and version are
    // committed, or rolled back, together.
    withTransaction(
        connection,
        [&] {
            if (connection.queryInt64("PRAGMA user_version").value_or(0) > 0) return;
            connection.execute(schema());
            connection.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        },
        "BEGIN EXCLUSIVE");
}

void StatsStore::seedSignals(SQLiteConnection& connection) {
    for (const auto& entry : WexFoundation::EnumTraits<StatsSignal>::cases) {
        connection.run("INSERT OR REPLACE INTO signal (id, name) VALUES (?, ?)", {entry.raw, entry.name});
    }
}

} // namespace WexStats
