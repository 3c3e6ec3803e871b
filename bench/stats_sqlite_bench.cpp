// Rows inserted per second into the statistics store's two raw tables
// (battery_obs and event shapes; WAL, synchronous NORMAL, prepared
// statements), in transactions of 200 rows and of 1 row: plain SQLite calls
// against the same rows through SQLiteConnection::run. The Ratio benchmarks
// report layer_over_raw, the layer's throughput as a fraction of plain SQLite's.

#include "stats/SQLite/SQLiteConnection.hpp"
#include "testing/TemporaryFolder.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using WexStats::SQLiteConnection;

constexpr const char* kSchema =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
    "CREATE TABLE battery_obs (device_key INTEGER NOT NULL, part INTEGER NOT NULL, ts INTEGER NOT NULL, "
    "level INTEGER NOT NULL, charge_state INTEGER NOT NULL, quality INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (device_key, part, ts)) STRICT, WITHOUT ROWID;"
    "CREATE TABLE event (device_key INTEGER NOT NULL, ts INTEGER NOT NULL, signal INTEGER NOT NULL, "
    "seq INTEGER NOT NULL DEFAULT 0, value INTEGER NOT NULL, PRIMARY KEY (device_key, signal, ts, seq)) "
    "STRICT, WITHOUT ROWID;";

constexpr const char* kInsertObservation =
    "INSERT OR REPLACE INTO battery_obs (device_key, part, ts, level, charge_state, quality) VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertEvent =
    "INSERT OR REPLACE INTO event (device_key, ts, signal, value, seq) VALUES (?, ?, ?, ?, ?)";

// A fresh folder for the benchmark's databases, removed at exit.
const std::filesystem::path& folder() {
    static const WexTesting::TemporaryFolder made;
    return made.path();
}

std::string freshPath(const std::string& name) {
    static int count = 0;
    return (folder() / (name + std::to_string(++count) + ".sqlite")).string();
}

// Plain SQLite: one prepared statement per table, bind, step, reset.
class RawWriter {
public:
    RawWriter() {
        sqlite3_open_v2(freshPath("raw").c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, kInsertObservation, -1, &observation_, nullptr);
        sqlite3_prepare_v2(db_, kInsertEvent, -1, &event_, nullptr);
    }
    ~RawWriter() {
        sqlite3_finalize(observation_);
        sqlite3_finalize(event_);
        sqlite3_close_v2(db_);
    }

    void transaction(int rows) {
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < rows; ++i) {
            ++ts_;
            bind(observation_, {7, 2, ts_, 55, 0, 0});
            bind(event_, {7, ts_, 4, 1, 0});
        }
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    static void bind(sqlite3_stmt* statement, std::initializer_list<std::int64_t> values) {
        int parameter = 0;
        for (const std::int64_t value : values) sqlite3_bind_int64(statement, ++parameter, value);
        if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error("insert failed");
        sqlite3_reset(statement);
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* observation_ = nullptr;
    sqlite3_stmt* event_ = nullptr;
    std::int64_t ts_ = 1700000000;
};

// The same rows through the layer: run() with values, withTransaction().
class LayerWriter {
public:
    LayerWriter() : connection_(freshPath("layer"), 5000) { connection_.execute(kSchema); }

    void transaction(int rows) {
        WexStats::withTransaction(connection_, [&] {
            for (int i = 0; i < rows; ++i) {
                ++ts_;
                connection_.run(kInsertObservation, {7, 2, ts_, 55, 0, 0});
                connection_.run(kInsertEvent, {7, ts_, 4, 1, 0});
            }
        });
    }

private:
    SQLiteConnection connection_;
    std::int64_t ts_ = 1700000000;
};

template <class Writer>
void BM_Insert(benchmark::State& state) {
    Writer writer;
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) writer.transaction(rows);
    state.SetItemsProcessed(state.iterations() * rows * 2);
}
BENCHMARK_TEMPLATE(BM_Insert, RawWriter)->Arg(200)->Arg(1);
BENCHMARK_TEMPLATE(BM_Insert, LayerWriter)->Arg(200)->Arg(1);

// Both writers in turns, so they share the machine's state; reports the
// layer's throughput over plain SQLite's.
void BM_Ratio(benchmark::State& state) {
    RawWriter raw;
    LayerWriter layer;
    const int rows = static_cast<int>(state.range(0));
    std::chrono::nanoseconds rawTime{0};
    std::chrono::nanoseconds layerTime{0};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        raw.transaction(rows);
        auto middle = std::chrono::steady_clock::now();
        layer.transaction(rows);
        auto end = std::chrono::steady_clock::now();
        rawTime += middle - start;
        layerTime += end - middle;
    }
    state.counters["layer_over_raw"] =
        static_cast<double>(rawTime.count()) / static_cast<double>(std::max<std::int64_t>(layerTime.count(), 1));
}
BENCHMARK(BM_Ratio)->Arg(200)->Arg(1);

} // namespace
