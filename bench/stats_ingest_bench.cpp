// The statistics store's write path on a generated day of ten devices (four
// earbud headsets in ears five hours a day, one over-ear headset, the laptop
// host's own signals, two phones, two accessories): each batch encoded as the
// client sends it (binary property list), then decoded and ingested into a
// real WAL database. The yardstick is StatsBench::RawWriter writing the same
// rows with the same transaction sizes in the same run: plain SQLite,
// prepared inserts, no decoding, no sessions, no charge cycles, into a file
// with the store's settings (WAL, synchronous NORMAL, incremental
// auto-vacuum), and once more into a file without auto-vacuum, whose
// pointer-map pages alone make every write dearer.
//
// Printed after the run: ingest / raw in time for 200-entry batches (goal at
// most 2: half the raw speed) and for real-size batches (5 to 30 entries), the time per batch
// at p50 and p99, and the cost of a batch delivered again.

#include "BenchSummary.hpp"
#include "StatsRawWriter.hpp"
#include "stats_year.hpp"

#include "stats/Query/StatsCoders.hpp"
#include "stats/Records/ObservationBatch.hpp"
#include "stats/Store/StatsStore.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using WexStats::BatteryObservation;
using WexStats::ObservationBatch;
using WexStats::SignalEvent;
using WexStats::StatsSignal;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kDayEnd = 1765800000;
constexpr std::int64_t kDayStart = kDayEnd - 86400;

struct Day {
    std::vector<ObservationBatch> batches;
    std::vector<WexBase::Data> encoded;
    std::size_t rows = 0;
};

// The day in 200-entry batches (kLarge) and in real-size ones (kRealSize).
enum BatchSizes { kLarge = 200, kRealSize = 0 };

const Day& day(BatchSizes sizes) {
    static std::map<int, Day> days;
    Day& made = days[sizes];
    if (made.batches.empty()) {
        StatsBench::DayGenerator generator(kDayStart);
        made.batches = generator.batches(sizes);
        for (const auto& batch : made.batches) {
            made.encoded.push_back(WexStats::statsPropertyListEncoder().encode(batch));
            made.rows += batch.count();
        }
    }
    return made;
}

std::unique_ptr<WexStats::StatsStore> freshStore() {
    WexStats::StatsStore::Configuration configuration;
    configuration.now = [] { return WexBase::Date::fromUnixTime(static_cast<double>(kDayEnd + 60)); };
    return WexStats::StatsStore::open(StatsBench::freshDatabasePath("store"), nullptr, configuration);
}

void removeDatabase(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Decodes and ingests each batch of the day into a new database per iteration.
void ingestDay(benchmark::State& state, BatchSizes sizes) {
    const Day& batches = day(sizes);
    std::vector<double> perBatch;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = freshStore();
        state.ResumeTiming();
        for (const auto& bytes : batches.encoded) {
            const auto start = Clock::now();
            store->ingest(WexStats::statsPropertyListDecoder().decode<ObservationBatch>(bytes));
            perBatch.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        state.PauseTiming();
        const std::string path = store->databaseURL().string();
        store.reset();
        removeDatabase(path);
        state.ResumeTiming();
    }
    state.counters["p50_us"] = percentile(perBatch, 0.5);
    state.counters["p99_us"] = percentile(perBatch, 0.99);
    state.counters["batches"] = static_cast<double>(batches.batches.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batches.rows));
}

// The same rows, the same transactions, through plain SQLite (host rows under key 0).
void rawDay(benchmark::State& state, BatchSizes sizes, StatsBench::AutoVacuum vacuum) {
    const Day& batches = day(sizes);
    for (auto _ : state) {
        state.PauseTiming();
        auto writer = std::make_unique<StatsBench::RawWriter>(StatsBench::freshDatabasePath("raw"), vacuum);
        std::map<std::string, std::int64_t> keys;
        state.ResumeTiming();
        for (const auto& batch : batches.batches) {
            std::vector<std::int64_t> batchKeys;
            for (const auto& record : batch.devices) {
                batchKeys.push_back(
                    keys.try_emplace(record.id, static_cast<std::int64_t>(keys.size()) + 1).first->second);
            }
            writer->begin();
            for (const SignalEvent& e : batch.events) {
                writer->event(e.device < 0 ? 0 : batchKeys[e.device], e.ts, WexFoundation::rawValue(e.signal), e.value);
            }
            for (const BatteryObservation& o : batch.battery) {
                writer->observation(batchKeys[o.device], o.part, o.ts, o.level, o.chargeState, o.quality.rawValue);
            }
            writer->commit();
        }
        state.PauseTiming();
        const std::string path = writer->path();
        writer.reset();
        removeDatabase(path);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batches.rows));
}

void BM_IngestDay200(benchmark::State& state) { ingestDay(state, kLarge); }
void BM_RawDay200(benchmark::State& state) { rawDay(state, kLarge, StatsBench::AutoVacuum::incremental); }
void BM_RawDay200WithoutVacuum(benchmark::State& state) { rawDay(state, kLarge, StatsBench::AutoVacuum::none); }
void BM_IngestDayRealSize(benchmark::State& state) { ingestDay(state, kRealSize); }
void BM_RawDayRealSize(benchmark::State& state) { rawDay(state, kRealSize, StatsBench::AutoVacuum::incremental); }
BENCHMARK(BM_IngestDay200)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RawDay200)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RawDay200WithoutVacuum)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_IngestDayRealSize)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RawDayRealSize)->Unit(benchmark::kMillisecond)->MinTime(2);

// Decoding alone, the part of ingest that happens before the store.
void BM_DecodeDay200(benchmark::State& state) {
    const Day& batches = day(kLarge);
    for (auto _ : state) {
        for (const auto& bytes : batches.encoded) {
            benchmark::DoNotOptimize(WexStats::statsPropertyListDecoder().decode<ObservationBatch>(bytes));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batches.rows));
}
BENCHMARK(BM_DecodeDay200)->Unit(benchmark::kMillisecond);

// The day's last full real-size batch (the very last one holds what was
// left) delivered again and again: every event is found stored, every
// observation replaced by an equal row.
void BM_IngestReplayedBatch(benchmark::State& state) {
    const Day& batches = day(kRealSize);
    auto store = freshStore();
    for (const auto& bytes : batches.encoded) {
        store->ingest(WexStats::statsPropertyListDecoder().decode<ObservationBatch>(bytes));
    }
    const std::size_t last = batches.encoded.size() - 2;
    for (auto _ : state)
        store->ingest(WexStats::statsPropertyListDecoder().decode<ObservationBatch>(batches.encoded[last]));
    state.counters["entries"] = static_cast<double>(batches.batches[last].count());
}
BENCHMARK(BM_IngestReplayedBatch)->Unit(benchmark::kMicrosecond);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    std::printf("rows in the day: %zu (%zu batches of 200, %zu of 5 to 30)\n", day(kLarge).rows,
                day(kLarge).batches.size(), day(kRealSize).batches.size());
    // Product / yardstick in time (at least half the raw speed: at most 2x its time).
    summary.printRatio("ingest / raw, 200-entry batches (goal <= 2)", "BM_RawDay200", "BM_IngestDay200");
    summary.printRatio("ingest / raw into a file without auto-vacuum, 200-entry batches (no goal set)",
                       "BM_RawDay200WithoutVacuum", "BM_IngestDay200");
    summary.printRatio("ingest / raw, 5 to 30 entries per batch (goal <= 2)", "BM_RawDayRealSize",
                       "BM_IngestDayRealSize");
    for (const char* name : {"BM_IngestDay200", "BM_IngestDayRealSize"}) {
        std::printf("%s per batch: p50 %.0f us, p99 %.0f us\n", name, summary.counter(name, "p50_us").value_or(0),
                    summary.counter(name, "p99_us").value_or(0));
    }
    if (const auto replay = summary.secondsPerIteration("BM_IngestReplayedBatch")) {
        std::printf("replayed batch of %.0f entries: %.0f us (first delivery p50 %.0f us)\n",
                    summary.counter("BM_IngestReplayedBatch", "entries").value_or(0), *replay * 1e6,
                    summary.counter("BM_IngestDayRealSize", "p50_us").value_or(0));
    }
})
