// The statistics maintenance on a generated year of ten devices
// (stats_year.hpp): a cold catch-up of 2,000 hours, a steady pass with one
// new hour per device, one day's roll-up, the weekly prune with its vacuum and
// the log checkpoint, each beside a bare SQLite loop (prepared statements)
// reading and writing the same rows in the same run; and how long an ingest
// waits behind a cold run.
//
// Printed after the run: each operation's time divided by its bare loop's, and the targets:
// a steady pass under 100 ms, a 2,000-hour catch-up under 10 s.

#include "BenchSummary.hpp"
#include "StatsRawWriter.hpp"
#include "stats_year.hpp"

#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/Store/StatsStore.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

using WexStats::SQLiteConnection;
using WexStats::StatsStore;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kHour = StatsBench::kHour;
constexpr std::int64_t kDay = 86400;
// Watermarks moved back this far hold more than 2,000 hours with data.
constexpr std::int64_t kColdBacklog = 400 * kHour;
// The steady pass rolls up 18:00 UTC of the year's last day, when the headsets are in use.
constexpr std::int64_t kSteadyHour = StatsBench::kYearEnd - kDay + 18 * kHour;

// A private copy of the year, with its store at `now` and a plain connection.
struct YearCopy {
    std::string path;
    std::shared_ptr<std::atomic<std::int64_t>> now;
    // The store's queue, where its steps may be called.
    const platform::dispatch::DispatchQueue queue{"StatsBench.store"};
    std::unique_ptr<StatsStore> store;
    std::unique_ptr<SQLiteConnection> raw;

    explicit YearCopy(std::int64_t at) : path(StatsBench::freshDatabasePath("year")) {
        std::filesystem::copy_file(StatsBench::statsYearDatabase(), path);
        now = std::make_shared<std::atomic<std::int64_t>>(at);
        StatsStore::Configuration configuration;
        configuration.now = [clock = now] { return WexBase::Date::fromUnixTime(static_cast<double>(clock->load())); };
        configuration.queue = queue;
        store = StatsStore::open(path, nullptr, configuration);
        raw = std::make_unique<SQLiteConnection>(path, 5000);
        // The first operation closes the sessions the generator left open; not measured.
        queue.sync([&] { store->sessionTick(); });
    }
    ~YearCopy() {
        store.reset();
        raw.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    }
    // Every device's hour watermark set to the hour, or moved back by `back`.
    void setWatermarks(std::int64_t hour) {
        raw->run("UPDATE meta SET value = ? WHERE key LIKE 'rollup_hour_watermark_%'", {hour});
    }
    void moveWatermarksBack(std::int64_t back) {
        raw->run("UPDATE meta SET value = value - ? WHERE key LIKE 'rollup_hour_watermark_%'", {back});
    }
};

// The (device, hour) pairs the store rolls up from the watermarks on, in its order, at most `budget`.
std::vector<std::pair<std::int64_t, std::int64_t>> dueHours(SQLiteConnection& c, std::int64_t current, int budget) {
    std::vector<std::pair<std::int64_t, std::int64_t>> hours;
    std::vector<std::int64_t> keys;
    {
        const auto s = c.prepare("SELECT device_key FROM device");
        const WexStats::SQLiteStatement::ResetOnExit r(*s);
        while (s->step()) keys.push_back(s->columnInt64(0));
    }
    for (const auto key : keys) {
        const auto s = c.prepare(
            "SELECT DISTINCT ts - ts % 3600 FROM (SELECT ts FROM event WHERE device_key = ?1 AND ts >= ?2 AND ts < ?3 "
            "UNION SELECT ts FROM battery_obs WHERE device_key = ?1 AND ts >= ?2 AND ts < ?3) ORDER BY 1");
        const WexStats::SQLiteStatement::ResetOnExit r(*s);
        const auto w = c.queryInt64("SELECT value FROM meta WHERE key = ?", {StatsStore::hourWatermarkKey(key)});
        s->bind({key, w.value_or(0), current});
        while (s->step() && static_cast<int>(hours.size()) < budget) hours.emplace_back(key, s->columnInt64(0));
    }
    return hours;
}

// The bare loop of an hour: one transaction that reads the hour's events,
// observations and the nine last values, deletes and writes the hour's rows.
void bareHours(SQLiteConnection& c, const std::vector<std::pair<std::int64_t, std::int64_t>>& hours) {
    for (const auto& [key, hour] : hours) {
        WexStats::withTransaction(c, [&, key = key, hour = hour] {
            std::int64_t sum = 0;
            for (const std::int64_t signal : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
                sum += c.queryInt64("SELECT value FROM event WHERE device_key = ? AND signal = ? AND ts < ? "
                                    "ORDER BY ts DESC, seq DESC LIMIT 1",
                                    {key, signal, hour})
                           .value_or(0);
            }
            for (const char* sql : {"SELECT value FROM event WHERE device_key = ? AND ts >= ? AND ts < ?",
                                    "SELECT level FROM battery_obs WHERE device_key = ? AND ts >= ? AND ts < ?"}) {
                const auto s = c.prepare(sql);
                const WexStats::SQLiteStatement::ResetOnExit r(*s);
                s->bind({key, hour, hour + kHour});
                while (s->step()) sum += s->columnInt64(0);
            }
            c.run("DELETE FROM rollup_hour WHERE device_key = ? AND hour = ?", {key, hour});
            c.run("DELETE FROM rollup_hour_part WHERE device_key = ? AND hour = ?", {key, hour});
            c.run("INSERT INTO rollup_hour (device_key, hour, connected_s) VALUES (?, ?, ?)", {key, hour, sum});
        });
    }
}

// Runs measure on a fresh copy of the year per iteration; making the copy,
// prepare and removing the copy are not timed.
template <class Prepare, class Measure>
void onFreshCopies(benchmark::State& state, std::int64_t at, Prepare prepare, Measure measure) {
    std::unique_ptr<YearCopy> year;
    for (auto _ : state) {
        state.PauseTiming();
        year.reset();
        year = std::make_unique<YearCopy>(at);
        auto prepared = prepare(*year);
        state.ResumeTiming();
        measure(*year, prepared);
    }
    // The loop's timing has ended: the last copy goes untimed.
}

void BM_ColdHours(benchmark::State& state) {
    onFreshCopies(
        state, StatsBench::kYearEnd + 60, [](YearCopy& year) { year.moveWatermarksBack(kColdBacklog); return 0; },
        [](YearCopy& year, int) { year.queue.sync([&] { year.store->rollUpHours(); }); });
}

void BM_ColdHoursBare(benchmark::State& state) {
    onFreshCopies(
        state, StatsBench::kYearEnd + 60,
        [&](YearCopy& year) {
            year.moveWatermarksBack(kColdBacklog);
            auto hours = dueHours(*year.raw, StatsBench::kYearEnd, StatsStore::kHourBudget);
            state.counters["hours"] = static_cast<double>(hours.size());
            return hours;
        },
        [](YearCopy& year, const auto& hours) { bareHours(*year.raw, hours); });
}

void BM_SteadyPass(benchmark::State& state) {
    YearCopy year(kSteadyHour + kHour + 60);
    year.raw->run("INSERT OR REPLACE INTO meta (key, value) VALUES ('last_prune', ?)", {kSteadyHour});
    for (auto _ : state) {
        state.PauseTiming();
        year.setWatermarks(kSteadyHour);
        state.ResumeTiming();
        year.store->runMaintenance();
    }
    state.counters["hours"] = static_cast<double>(dueHours(*year.raw, kSteadyHour + kHour, 100).size());
}

void BM_SteadyPassBare(benchmark::State& state) {
    YearCopy year(kSteadyHour + kHour + 60);
    for (auto _ : state) {
        state.PauseTiming();
        year.setWatermarks(kSteadyHour);
        const auto hours = dueHours(*year.raw, kSteadyHour + kHour, 100);
        state.ResumeTiming();
        bareHours(*year.raw, hours);
        year.setWatermarks(kSteadyHour + kHour);
        year.raw->checkpointPassive();
    }
}

// The year's last full day in the store's local zone.
std::pair<std::int64_t, std::int64_t> lastDay(SQLiteConnection& c) {
    const auto next = c.queryInt64("SELECT value FROM meta WHERE key = 'rollup_day_last'").value_or(0);
    const auto start = c.queryInt64("SELECT MAX(day) FROM rollup_day").value_or(next - kDay);
    return {start, next};
}

void BM_OneDay(benchmark::State& state) {
    YearCopy year(StatsBench::kYearEnd + 60);
    const auto [start, end] = lastDay(*year.raw);
    for (auto _ : state) {
        year.store->withConnectionForTesting([&, start = start, end = end](SQLiteConnection* c) {
            WexStats::withTransaction(*c, [&] { year.store->rollUpDay(start, end); });
        });
    }
}

void BM_OneDayBare(benchmark::State& state) {
    YearCopy year(StatsBench::kYearEnd + 60);
    auto& c = *year.raw;
    const auto [start, end] = lastDay(c);
    for (auto _ : state) {
        WexStats::withTransaction(c, [&, start = start, end = end] {
            for (const char* table : {"rollup_day", "rollup_day_part", "battery_health_day"})
                c.run(std::string("DELETE FROM ") + table + " WHERE day = ?", {start});
            c.run("INSERT INTO rollup_day (device_key, day, connected_s, lid_opens) SELECT device_key, ?, "
                  "SUM(connected_s), SUM(lid_opens) FROM rollup_hour WHERE hour >= ? AND hour < ? GROUP BY device_key",
                  {start, start, end});
            const auto s = c.prepare("SELECT device_key, part, SUM(level_min), SUM(level_max), MIN(level_first), "
                                     "MAX(level_last), SUM(charging_s), SUM(drained_pct), SUM(charged_pct), "
                                     "SUM(sample_count) FROM rollup_hour_part WHERE hour >= ? AND hour < ? "
                                     "GROUP BY device_key, part");
            const WexStats::SQLiteStatement::ResetOnExit r(*s);
            s->bind({start, end});
            while (s->step()) {
                std::vector<WexStats::SQLiteValue> values{s->columnInt64(0), s->columnInt64(1), start};
                for (int column = 2; column < 10; ++column) values.emplace_back(s->columnInt64(column));
                c.run("INSERT INTO rollup_day_part (device_key, part, day, level_min, level_max, level_first, "
                      "level_last, charging_s, drained_pct, charged_pct, sample_count) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      values);
            }
            for (std::int64_t key = 1; key <= 10; ++key) {
                for (const std::int64_t signal : {14, 15})
                    c.queryInt64("SELECT value FROM event WHERE device_key = ? AND signal = ? AND ts < ? "
                                 "ORDER BY ts DESC, seq DESC LIMIT 1",
                                 {key, signal, end});
                c.queryInt64("SELECT MIN(value) FROM event WHERE device_key = ? AND signal = 13 AND ts >= ? AND ts < ?",
                             {key, start, end});
            }
        });
    }
}

// Pruning a week later: seven more days of raw rows go.
constexpr std::int64_t kWeekLater = StatsBench::kYearEnd + 7 * kDay;

int pruneDue(YearCopy& year) {
    year.raw->run("DELETE FROM meta WHERE key = 'last_prune'");
    return 0;
}

void BM_WeeklyPrune(benchmark::State& state) {
    onFreshCopies(state, kWeekLater, pruneDue,
                  [](YearCopy& year, int) { year.queue.sync([&] { year.store->pruneIfDue(); }); });
}

// The same statements for the eleven keys the year holds (the host's 0 and ten devices).
void BM_WeeklyPruneBare(benchmark::State& state) {
    onFreshCopies(
        state, kWeekLater, [](YearCopy& year) { year.store.reset(); return 0; },
        [](YearCopy& year, int) {
            auto& c = *year.raw;
            const std::int64_t cutoff = kWeekLater - 7776000;
            WexStats::withTransaction(c, [&] {
                for (std::int64_t key = 0; key <= 10; ++key) {
                    for (std::int64_t signal = 1; signal <= 21; ++signal) {
                        const auto value = c.queryInt64("SELECT value FROM event WHERE device_key = ? AND signal = ? "
                                                        "AND ts < ? ORDER BY ts DESC, seq DESC LIMIT 1",
                                                        {key, signal, cutoff});
                        if (!value) continue;
                        c.run("INSERT OR IGNORE INTO event (device_key, ts, signal, value, seq) VALUES (?, ?, ?, ?, 0)",
                              {key, cutoff, signal, *value});
                    }
                }
                c.run("DELETE FROM battery_obs WHERE ts < ?", {cutoff});
                c.run("DELETE FROM event WHERE ts < ?", {cutoff});
                c.run("DELETE FROM session WHERE ended_at IS NOT NULL AND ended_at < ?", {kWeekLater - 31536000});
                c.run("DELETE FROM charge_cycle WHERE ended_at < ?", {kWeekLater - 31536000});
                c.run("DELETE FROM rollup_hour WHERE hour < ?", {kWeekLater - 34560000});
                c.run("DELETE FROM rollup_hour_part WHERE hour < ?", {kWeekLater - 34560000});
            });
            c.execute("PRAGMA incremental_vacuum(200)");
        });
}

// The checkpoint after that prune left its pages in the log.
int prunedIntoTheLog(YearCopy& year) {
    pruneDue(year);
    year.queue.sync([&] { year.store->pruneIfDue(); });
    return 0;
}
void BM_Checkpoint(benchmark::State& state) {
    onFreshCopies(state, kWeekLater, prunedIntoTheLog, [](YearCopy& year, int) {
        year.store->withConnectionForTesting([](SQLiteConnection* c) { c->checkpointPassive(); });
    });
}
void BM_CheckpointBare(benchmark::State& state) {
    onFreshCopies(state, kWeekLater, prunedIntoTheLog, [](YearCopy& year, int) { year.raw->checkpointPassive(); });
}

// An ingest that arrives 20 ms into a cold run: maintenance lets it in
// between two hours.
void BM_IngestBehindColdRun(benchmark::State& state) {
    StatsBench::DayGenerator generator(StatsBench::kYearEnd);
    const auto batch = generator.batches(20).front();
    for (auto _ : state) {
        YearCopy year(StatsBench::kYearEnd + 60);
        year.moveWatermarksBack(kColdBacklog);
        std::thread maintenance([&] { year.store->runMaintenance(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = Clock::now();
        year.store->ingest(batch);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        maintenance.join();
    }
}

BENCHMARK(BM_ColdHours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ColdHoursBare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SteadyPass)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SteadyPassBare)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OneDay)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OneDayBare)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WeeklyPrune)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WeeklyPruneBare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Checkpoint)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckpointBare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IngestBehindColdRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("2,000-hour catch-up, store / bare loop", "BM_ColdHoursBare", "BM_ColdHours");
    summary.printRatio("steady pass, store / bare loop", "BM_SteadyPassBare", "BM_SteadyPass");
    summary.printRatio("one day, store / bare loop", "BM_OneDayBare", "BM_OneDay");
    summary.printRatio("weekly prune and vacuum, store / bare loop", "BM_WeeklyPruneBare", "BM_WeeklyPrune");
    summary.printRatio("checkpoint, store / bare checkpoint", "BM_CheckpointBare", "BM_Checkpoint");
    if (const auto steady = summary.secondsPerIteration("BM_SteadyPass"))
        std::printf("steady pass: %.1f ms (target < 100 ms)\n", *steady * 1e3);
    if (const auto cold = summary.secondsPerIteration("BM_ColdHours")) {
        std::printf("2,000-hour catch-up: %.2f s (target < 10 s)\n", *cold);
        if (const auto bare = summary.secondsPerIteration("BM_ColdHoursBare"))
            std::printf("2,000-hour catch-up, store / bare loop: %.3f (target about 1.05)\n", *cold / *bare);
    }
    if (const auto wait = summary.secondsPerIteration("BM_IngestBehindColdRun"))
        std::printf("an ingest behind a cold run waits %.0f ms\n", *wait * 1e3);
})
