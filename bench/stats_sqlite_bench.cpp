// Rows inserted per second into the statistics store's two raw tables
// (battery_obs and event shapes; WAL, synchronous NORMAL, prepared
// statements), in transactions of 200 rows and of 1 row: plain SQLite calls
// against the same rows through SQLiteConnection::run. The Ratio benchmarks
// report layer_over_raw, the layer's throughput as a fraction of plain SQLite's.

#include "StatsRawWriter.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using WexStats::SQLiteConnection;

using StatsBench::kInsertEvent;
using StatsBench::kInsertObservation;
using StatsBench::kRawSchema;
using StatsBench::RawWriter;

// The same rows through the layer: run() with values, withTransaction().
class LayerWriter {
public:
    LayerWriter() : connection_(StatsBench::freshDatabasePath("layer"), 5000) { connection_.execute(kRawSchema); }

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
