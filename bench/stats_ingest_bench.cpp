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
// Printed after the run: ingest over raw for 200-entry batches (target at
// least 0.5) and for real-size batches (5 to 30 entries), the time per batch
// at p50 and p99, and the cost of a batch delivered again.

#include "BenchSummary.hpp"
#include "StatsRawWriter.hpp"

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
constexpr std::int64_t kHour = 3600;

// One row of the day: an event or an observation of a device (-1: the host).
struct Entry {
    std::int64_t device;
    std::int64_t ts;
    bool isEvent;
    StatsSignal signal;
    std::int64_t value;
    std::int32_t part;
    std::int32_t chargeState;
};

class DayGenerator {
public:
    std::vector<ObservationBatch::DeviceRecord> devices;
    std::vector<Entry> entries;

    DayGenerator() {
        for (int i = 0; i < 4; ++i) {
            const auto device = addDevice("EARBUDS-" + std::to_string(i), 0, "Buds2,1");
            for (const std::int64_t start : {8 * kHour + 600 * i, 17 * kHour + 600 * i}) {
                headsetSession(device, start, start + 5 * kHour / 2, {2, 3}, true);
            }
        }
        headsetSession(addDevice("OVEREAR-0", 0, "Over1,1"), 9 * kHour, 17 * kHour, {0}, false);
        for (int i = 0; i < 2; ++i) allDay(addDevice("PHONE-" + std::to_string(i), 1, "Phone14,2"), 270, 90);
        for (int i = 0; i < 2; ++i) allDay(addDevice("ACCESSORY-" + std::to_string(i), 2, "Mouse2,1"), 900, 300);
        host();
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.ts < b.ts; });
    }

    // The day cut into batches of `size` entries, or of 5 to 30 when size is 0.
    std::vector<ObservationBatch> batches(int size) {
        std::mt19937 random(7);
        std::vector<ObservationBatch> result;
        for (std::size_t next = 0; next < entries.size();) {
            const std::size_t count = size > 0 ? size : std::uniform_int_distribution<int>(5, 30)(random);
            ObservationBatch batch;
            std::map<std::int64_t, std::int64_t> indexes;
            for (const std::size_t end = std::min(entries.size(), next + count); next < end; ++next) {
                const Entry& entry = entries[next];
                std::int64_t index = SignalEvent::systemDevice;
                if (entry.device >= 0) {
                    const auto [found, added] = indexes.try_emplace(entry.device, batch.devices.size());
                    if (added) batch.devices.push_back(devices[entry.device]);
                    index = found->second;
                }
                if (entry.isEvent) {
                    batch.events.push_back(
                        {.device = index, .ts = entry.ts, .signal = entry.signal, .value = entry.value});
                } else {
                    batch.battery.push_back({.device = index, .ts = entry.ts, .part = entry.part,
                                             .level = static_cast<std::int32_t>(entry.value),
                                             .chargeState = entry.chargeState, .quality = {}});
                }
            }
            result.push_back(std::move(batch));
        }
        return result;
    }

private:
    std::int64_t addDevice(std::string id, std::int64_t kind, std::string model) {
        devices.push_back({.id = std::move(id), .kind = kind, .model = std::move(model), .name = "Bench device"});
        return static_cast<std::int64_t>(devices.size() - 1);
    }
    void event(std::int64_t device, std::int64_t offset, StatsSignal signal, std::int64_t value) {
        entries.push_back({device, kDayStart + offset, true, signal, value, 0, 0});
    }
    void battery(std::int64_t device, std::int64_t offset, std::int32_t part, std::int64_t level, bool charging) {
        entries.push_back({device, kDayStart + offset, false, StatsSignal::presence, level, part, charging ? 1 : 0});
    }
    std::int64_t rssi() { return -3 * std::uniform_int_distribution<int>(15, 25)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

    void headsetSession(std::int64_t device, std::int64_t start, std::int64_t end, std::vector<std::int32_t> parts,
                        bool buds) {
        event(device, start, StatsSignal::presence, 1);
        event(device, start, StatsSignal::hostLSB, 0x112233);
        event(device, start, StatsSignal::hostConnection, 1);
        if (buds) {
            event(device, start + 5, StatsSignal::lidOpen, 1);
            event(device, start + 20, StatsSignal::inCaseLeft, 0);
            event(device, start + 20, StatsSignal::inCaseRight, 0);
            event(device, start + 30, StatsSignal::lidOpen, 0);
            event(device, start + 40, StatsSignal::inEarLeft, 1);
            event(device, start + 40, StatsSignal::inEarRight, 1);
        }
        for (std::int64_t t = start + 60; t < end; t += 30) {
            if (chance(0.75)) event(device, t, StatsSignal::rssiFloor, rssi());
            if ((t - start) % 120 == 0) {
                for (const std::int32_t part : parts) battery(device, t, part, 100 - (t - start) / 360, false);
                if (buds && (t - start) % 600 == 0) battery(device, t, 1, 80, false);
            }
            if ((t - start) % 600 == 0)
                event(device, t, StatsSignal::audioState, std::uniform_int_distribution<int>(0, 2)(random_));
            if ((t - start) % 1200 == 0)
                event(device, t, StatsSignal::listeningMode, std::uniform_int_distribution<int>(0, 3)(random_));
        }
        if (buds) {
            event(device, end - 40, StatsSignal::inEarLeft, 0);
            event(device, end - 40, StatsSignal::inEarRight, 0);
            event(device, end - 20, StatsSignal::inCaseLeft, 1);
            event(device, end - 20, StatsSignal::inCaseRight, 1);
        }
        event(device, end, StatsSignal::hostConnection, 0);
        event(device, end + 120, StatsSignal::presence, 0);
    }

    // A device seen all day: charging at night, a battery sample and RSSI at fixed periods.
    void allDay(std::int64_t device, std::int64_t batteryPeriod, std::int64_t rssiPeriod) {
        for (std::int64_t t = 0; t < 86400; t += rssiPeriod) {
            if (t % batteryPeriod == 0) {
                const bool charging = t < 6 * kHour;
                battery(device, t, 0, charging ? 40 + t * 60 / (6 * kHour) : 100 - (t - 6 * kHour) / 1200, charging);
            }
            event(device, t, StatsSignal::rssiFloor, rssi());
        }
    }

    // The laptop's own signals: its battery every minute, sleep at night, the adapter.
    void host() {
        event(-1, 1 * kHour, StatsSignal::systemPower, 0);
        event(-1, 7 * kHour, StatsSignal::systemPower, 1);
        for (std::int64_t t = 7 * kHour; t < 24 * kHour; t += 60) {
            event(-1, t, StatsSignal::hostCurrentCapacity, 5000 - (t - 7 * kHour) / 30);
            if (t % (2 * kHour) == 0) {
                event(-1, t, StatsSignal::adapterWatts, chance(0.5) ? 96 : 0);
                event(-1, t, StatsSignal::hostMaxCapacity, 5100);
            }
        }
    }

    std::mt19937 random_{56};
};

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
        DayGenerator generator;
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
    summary.printRatio("ingest over raw, 200-entry batches (target >= 0.5)", "BM_IngestDay200", "BM_RawDay200");
    summary.printRatio("ingest over raw into a file without auto-vacuum, 200-entry batches", "BM_IngestDay200",
                       "BM_RawDay200WithoutVacuum");
    summary.printRatio("ingest over raw, 5 to 30 entries per batch", "BM_IngestDayRealSize", "BM_RawDayRealSize");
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
