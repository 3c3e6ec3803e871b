#pragma once

// The statistics benchmarks' yardstick: plain SQLite calls (WAL, synchronous
// NORMAL, optionally the store's incremental auto-vacuum; one prepared
// statement per table: bind, step, reset) writing rows of the store's two
// raw tables, battery_obs and event, with the store's index on events.
// Databases go to a temporary folder removed at exit.

#include "testing/TemporaryFolder.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace StatsBench {

constexpr const char* kRawSchema =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
    "CREATE TABLE battery_obs (device_key INTEGER NOT NULL, part INTEGER NOT NULL, ts INTEGER NOT NULL, "
    "level INTEGER NOT NULL, charge_state INTEGER NOT NULL, quality INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (device_key, part, ts)) STRICT, WITHOUT ROWID;"
    "CREATE TABLE event (device_key INTEGER NOT NULL, ts INTEGER NOT NULL, signal INTEGER NOT NULL, "
    "seq INTEGER NOT NULL DEFAULT 0, value INTEGER NOT NULL, PRIMARY KEY (device_key, signal, ts, seq)) "
    "STRICT, WITHOUT ROWID;"
    "CREATE INDEX event_by_time ON event (device_key, ts);";

constexpr const char* kInsertObservation =
    "INSERT OR REPLACE INTO battery_obs (device_key, part, ts, level, charge_state, quality) VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertEvent =
    "INSERT OR REPLACE INTO event (device_key, ts, signal, value, seq) VALUES (?, ?, ?, ?, ?)";

// The benchmark's folder; WEXLO_HOME points there too, so nothing a
// benchmark logs reaches the user's files.
inline const std::filesystem::path& benchFolder() {
    static const WexTesting::TemporaryFolder made;
    static const bool home = [] { return ::setenv("WEXLO_HOME", (made.path() / "home").c_str(), 1) == 0; }();
    (void)home;
    return made.path();
}

// A database path not used before in this run.
inline std::string freshDatabasePath(const std::string& name) {
    static int count = 0;
    return (benchFolder() / (name + std::to_string(++count) + ".sqlite")).string();
}

// Whether the file reclaims free pages the way the statistics store's file
// does (incremental auto-vacuum: pointer-map pages written with every
// allocation), or not at all.
enum class AutoVacuum { none, incremental };

class RawWriter {
public:
    explicit RawWriter(const std::string& path = freshDatabasePath("raw"), AutoVacuum vacuum = AutoVacuum::none)
        : path_(path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (vacuum == AutoVacuum::incremental)
            sqlite3_exec(db_, "PRAGMA auto_vacuum = INCREMENTAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, kRawSchema, nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, kInsertObservation, -1, &observation_, nullptr);
        sqlite3_prepare_v2(db_, kInsertEvent, -1, &event_, nullptr);
    }
    ~RawWriter() {
        sqlite3_finalize(observation_);
        sqlite3_finalize(event_);
        sqlite3_close_v2(db_);
    }
    RawWriter(const RawWriter&) = delete;
    RawWriter& operator=(const RawWriter&) = delete;

    const std::string& path() const { return path_; }

    void begin() { sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); }
    void commit() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }

    void observation(std::int64_t key, std::int64_t part, std::int64_t ts, std::int64_t level, std::int64_t chargeState,
                     std::int64_t quality) {
        write(observation_, {key, part, ts, level, chargeState, quality});
    }
    void event(std::int64_t key, std::int64_t ts, std::int64_t signal, std::int64_t value, std::int64_t seq = 0) {
        write(event_, {key, ts, signal, value, seq});
    }

    // One transaction of `rows` synthetic observation and event pairs at new times.
    void transaction(int rows) {
        begin();
        for (int i = 0; i < rows; ++i) {
            ++ts_;
            observation(7, 2, ts_, 55, 0, 0);
            event(7, ts_, 4, 1);
        }
        commit();
    }

private:
    static void write(sqlite3_stmt* statement, std::initializer_list<std::int64_t> values) {
        int parameter = 0;
        for (const std::int64_t value : values) sqlite3_bind_int64(statement, ++parameter, value);
        if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error("insert failed");
        sqlite3_reset(statement);
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* observation_ = nullptr;
    sqlite3_stmt* event_ = nullptr;
    std::int64_t ts_ = 1700000000;
};

} // namespace StatsBench
