// The statistics questions on the generated year (stats_year.hpp: ten
// devices, 90 days of raw rows after pruning, a year of roll-ups and
// sessions), each beside bare prepared SELECTs on a plain connection that
// read the same rows in the same run.
//
// Over the year: the all-time summary (fresh after maintenance, and with a
// one-day raw tail), the session list of 365 days, the battery-health
// history, a 365-day timeline at one day. The interface set: timelines of
// 24 h at 1 h, 7 d at 1 h and 30 d at 1 d; range summaries of 1, 7, 30 and
// 90 days; a device merged from two keys.
//
// Printed after the run: p50 and p99 of each question and of its bare
// reads, their ratio, and the target: every question well under a second
// (aim: 250 ms).

#include "BenchSummary.hpp"
#include "StatsRawWriter.hpp"
#include "stats_year.hpp"

#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/Store/StatsStore.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using WexStats::SQLiteConnection;
using WexStats::SQLiteStatement;
using WexStats::StatsStore;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kHour = StatsBench::kHour;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kNow = StatsBench::kYearEnd + 60;
constexpr const char* kDevice = "EARBUDS-0";
constexpr const char* kMergedDevice = "EARBUDS-1";

// Links EARBUDS-1 and EARBUDS-2 into one device; every other identifier is its own.
class MergingResolver : public WexStats::StatsDeviceIdentityResolving {
public:
    std::optional<Identity> resolveIdentity(const std::string& identifier) override {
        if (identifier != "EARBUDS-1" && identifier != "EARBUDS-2") return std::nullopt;
        return Identity{"EARBUDS-1", {"EARBUDS-1", "EARBUDS-2"}};
    }
};

// One private copy of the year with its store and a plain connection.
struct Year {
    std::string path;
    // The store's queue, where its steps may be called.
    const platform::dispatch::DispatchQueue queue{"StatsBench.store"};
    std::unique_ptr<StatsStore> store;
    std::unique_ptr<SQLiteConnection> raw;

    // tailDays > 0 moves the roll-ups' watermarks back that many days (their
    // rows after it deleted), so the all-time summary replays that tail.
    explicit Year(int tailDays = 0) : path(StatsBench::freshDatabasePath("year")) {
        std::filesystem::copy_file(StatsBench::statsYearDatabase(), path);
        raw = std::make_unique<SQLiteConnection>(path, 5000);
        if (tailDays > 0) {
            const std::int64_t dayLast = raw->queryInt64("SELECT value FROM meta WHERE key = 'rollup_day_last'").value_or(0);
            const std::int64_t back = dayLast - tailDays * kDay;
            raw->run("DELETE FROM rollup_day WHERE day >= ?", {back});
            raw->run("DELETE FROM rollup_hour WHERE hour >= ?", {back});
            raw->run("UPDATE meta SET value = ? WHERE key = 'rollup_day_last' OR key LIKE 'rollup_hour_watermark_%'",
                     {back});
        }
        StatsStore::Configuration configuration;
        configuration.now = [] { return WexBase::Date::fromUnixTime(static_cast<double>(kNow)); };
        configuration.queue = queue;
        store = StatsStore::open(path, std::make_shared<MergingResolver>(), configuration);
        // The first question closes the sessions the generator left open; not measured.
        queue.sync([&] { store->recoverOrphanedSessions(); });
        // EARBUDS-2's key merges into EARBUDS-1's.
        store->deviceKey({.id = "EARBUDS-2", .kind = 0, .model = "Buds2,1", .name = "Bench device"}, kNow);
    }
    ~Year() {
        store.reset();
        raw.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    }
    std::int64_t key(const std::string& identifier) const {
        return raw->queryInt64("SELECT device_key FROM device_alias WHERE alias = ?", {identifier}).value_or(-1);
    }
};

Year& freshYear() {
    static Year year;
    return year;
}
Year& yearWithTail() {
    static Year year(1);
    return year;
}

WexBase::Date instant(std::int64_t seconds) { return WexBase::Date::fromUnixTime(static_cast<double>(seconds)); }

// Each iteration's time, by benchmark, for the percentiles printed at the end.
std::map<std::string, std::vector<double>>& samples() {
    static std::map<std::string, std::vector<double>> made;
    return made;
}

// The benchmark running now, as registered.
std::string& currentName() {
    static std::string name;
    return name;
}

void timed(benchmark::State& state, const std::function<std::int64_t()>& body) {
    // The copies of the year are made before any timing.
    (void)freshYear();
    (void)yearWithTail();
    auto& list = samples()[currentName()];
    std::int64_t checksum = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        checksum += body();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        list.push_back(seconds);
    }
    benchmark::DoNotOptimize(checksum);
}

// ---- Bare reads: the rows each question reads, summed ----

std::int64_t sumRows(SQLiteConnection& c, const char* sql, std::initializer_list<WexStats::SQLiteValue> values) {
    const auto statement = c.prepare(sql);
    const SQLiteStatement::ResetOnExit resetting(*statement);
    statement->bind(values);
    std::int64_t sum = 0;
    while (statement->step()) sum += statement->columnInt64(0);
    return sum;
}

// The raw rows of a span: events, activity instants, the nine values before it, observations.
std::int64_t bareSpan(SQLiteConnection& c, std::int64_t key, std::int64_t start, std::int64_t end) {
    std::int64_t sum = sumRows(c, "SELECT value FROM event WHERE device_key = ? AND ts >= ? AND ts <= ?", {key, start, end});
    sum += sumRows(c,
                   "SELECT ts FROM event WHERE device_key = ?1 AND ts >= ?2 AND ts <= ?3 UNION "
                   "SELECT ts FROM battery_obs WHERE device_key = ?1 AND ts >= ?2 AND ts <= ?3",
                   {key, start, end});
    for (std::int64_t signal = 1; signal <= 9; ++signal) {
        sum += c.queryInt64("SELECT value FROM event WHERE device_key = ? AND signal = ? AND ts < ? "
                            "ORDER BY ts DESC, seq DESC LIMIT 1",
                            {key, signal, start})
                   .value_or(0);
    }
    sum += sumRows(c, "SELECT level FROM battery_obs WHERE device_key = ? AND ts >= ? AND ts < ?", {key, start, end});
    return sum;
}

std::int64_t bareRange(SQLiteConnection& c, std::int64_t key, std::int64_t start, std::int64_t end) {
    return bareSpan(c, key, start, end) +
           c.queryInt64("SELECT COUNT(*) FROM session WHERE device_key = ? AND ended_at >= ? AND started_at < ?",
                        {key, start, end})
               .value_or(0) +
           c.queryInt64("SELECT COUNT(*) FROM charge_cycle WHERE device_key = ? AND ended_at >= ? AND started_at < ?",
                        {key, start, end})
               .value_or(0);
}

std::int64_t bareAllTime(SQLiteConnection& c, std::int64_t key) {
    const std::int64_t dayLast = c.queryInt64("SELECT value FROM meta WHERE key = 'rollup_day_last'").value_or(0);
    const std::int64_t hourMark =
        c.queryInt64("SELECT value FROM meta WHERE key = ?", {StatsStore::hourWatermarkKey(key)}).value_or(0);
    const std::int64_t tail = std::max(dayLast, hourMark);
    std::int64_t sum = sumRows(c, "SELECT SUM(listening_s + call_s + anc_s) FROM rollup_day WHERE device_key = ?", {key});
    sum += sumRows(c, "SELECT SUM(listening_s + call_s + anc_s) FROM rollup_hour WHERE device_key = ? AND hour >= ? "
                      "AND hour < ?",
                   {key, dayLast, tail});
    sum += sumRows(c, "SELECT session_count + connected_s FROM alltime WHERE device_key = ?", {key});
    sum += sumRows(c, "SELECT SUM(p.drained_pct) FROM session_part p JOIN session s ON s.session_id = p.session_id "
                      "WHERE s.device_key = ? GROUP BY p.part",
                   {key});
    sum += sumRows(c, "SELECT seconds FROM host_affinity WHERE device_key = ?", {key});
    if (tail < kNow) sum += bareSpan(c, key, tail, kNow);
    return sum;
}

std::int64_t bareSessions(SQLiteConnection& c, std::int64_t key, std::int64_t start, std::int64_t end) {
    std::vector<std::int64_t> ids;
    {
        const auto statement = c.prepare("SELECT session_id, started_at, ended_at, host_lsb, listening_s, call_s "
                                         "FROM session WHERE device_key = ? AND ended_at IS NOT NULL AND ended_at >= ? "
                                         "AND started_at < ? ORDER BY started_at");
        const SQLiteStatement::ResetOnExit resetting(*statement);
        statement->bind({key, start, end});
        while (statement->step()) ids.push_back(statement->columnInt64(0));
    }
    std::int64_t sum = 0;
    for (const std::int64_t id : ids) sum += sumRows(c, "SELECT drained_pct FROM session_part WHERE session_id = ?", {id});
    return sum;
}

// ---- The questions and their bare reads ----

void BM_AllTimeFresh(benchmark::State& state) {
    timed(state, [] { return freshYear().store->allTimeSummary(kDevice).sessionCount; });
}
void BM_AllTimeFreshBare(benchmark::State& state) {
    timed(state, [] { return bareAllTime(*freshYear().raw, freshYear().key(kDevice)); });
}
void BM_AllTimeOneDayTail(benchmark::State& state) {
    timed(state, [] { return yearWithTail().store->allTimeSummary(kDevice).sessionCount; });
}
void BM_AllTimeOneDayTailBare(benchmark::State& state) {
    timed(state, [] { return bareAllTime(*yearWithTail().raw, yearWithTail().key(kDevice)); });
}
void BM_Sessions365(benchmark::State& state) {
    timed(state, [] {
        return static_cast<std::int64_t>(
            freshYear().store->sessions(kDevice, instant(kNow - 365 * kDay), instant(kNow)).size());
    });
}
void BM_Sessions365Bare(benchmark::State& state) {
    timed(state, [] { return bareSessions(*freshYear().raw, freshYear().key(kDevice), kNow - 365 * kDay, kNow); });
}
void BM_BatteryHealth(benchmark::State& state) {
    timed(state, [] { return static_cast<std::int64_t>(freshYear().store->batteryHealth(kDevice).size()); });
}
void BM_BatteryHealthBare(benchmark::State& state) {
    timed(state, [] {
        return sumRows(*freshYear().raw,
                       "SELECT day + COALESCE(max_capacity, 0) + COALESCE(est_full_drain_minutes, 0) "
                       "FROM battery_health_day WHERE device_key = ? ORDER BY day",
                       {freshYear().key(kDevice)});
    });
}

// A timeline of `days` days back from now at `width` seconds, of a device.
void timeline(benchmark::State& state, const char* device, std::int64_t days, std::int64_t width) {
    timed(state, [&] {
        const auto answer = freshYear().store->timeline(
            device, WexStats::StatsRange{.start = instant(kNow - days * kDay), .end = instant(kNow), .bucketSeconds = width});
        return static_cast<std::int64_t>(answer.buckets.size());
    });
}
void timelineBare(benchmark::State& state, const char* device, std::int64_t days) {
    timed(state, [&] { return bareSpan(*freshYear().raw, freshYear().key(device), kNow - days * kDay, kNow); });
}
void range(benchmark::State& state, const char* device, std::int64_t days) {
    timed(state, [&] {
        return freshYear().store->summary(device, instant(kNow - days * kDay), instant(kNow)).sessionCount;
    });
}
void rangeBare(benchmark::State& state, const char* device, std::int64_t days) {
    timed(state, [&] { return bareRange(*freshYear().raw, freshYear().key(device), kNow - days * kDay, kNow); });
}

void BM_Timeline365At1d(benchmark::State& state) { timeline(state, kDevice, 365, kDay); }
void BM_Timeline365At1dBare(benchmark::State& state) { timelineBare(state, kDevice, 365); }
void BM_Timeline24hAt1h(benchmark::State& state) { timeline(state, kDevice, 1, kHour); }
void BM_Timeline24hAt1hBare(benchmark::State& state) { timelineBare(state, kDevice, 1); }
void BM_Timeline7dAt1h(benchmark::State& state) { timeline(state, kDevice, 7, kHour); }
void BM_Timeline7dAt1hBare(benchmark::State& state) { timelineBare(state, kDevice, 7); }
void BM_Timeline30dAt1d(benchmark::State& state) { timeline(state, kDevice, 30, kDay); }
void BM_Timeline30dAt1dBare(benchmark::State& state) { timelineBare(state, kDevice, 30); }
void BM_Range1d(benchmark::State& state) { range(state, kDevice, 1); }
void BM_Range1dBare(benchmark::State& state) { rangeBare(state, kDevice, 1); }
void BM_Range7d(benchmark::State& state) { range(state, kDevice, 7); }
void BM_Range7dBare(benchmark::State& state) { rangeBare(state, kDevice, 7); }
void BM_Range30d(benchmark::State& state) { range(state, kDevice, 30); }
void BM_Range30dBare(benchmark::State& state) { rangeBare(state, kDevice, 30); }
void BM_Range90d(benchmark::State& state) { range(state, kDevice, 90); }
void BM_Range90dBare(benchmark::State& state) { rangeBare(state, kDevice, 90); }
void BM_MergedTimeline7dAt1h(benchmark::State& state) { timeline(state, kMergedDevice, 7, kHour); }
void BM_MergedTimeline7dAt1hBare(benchmark::State& state) { timelineBare(state, kMergedDevice, 7); }
void BM_MergedAllTime(benchmark::State& state) {
    timed(state, [] { return freshYear().store->allTimeSummary(kMergedDevice).sessionCount; });
}
void BM_MergedAllTimeBare(benchmark::State& state) {
    timed(state, [] { return bareAllTime(*freshYear().raw, freshYear().key(kMergedDevice)); });
}

// Each question beside its bare reads: the label, the question's name.
const std::vector<std::pair<std::string, std::string>>& pairs() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"all-time summary, fresh", "BM_AllTimeFresh"},
        {"all-time summary, one-day tail", "BM_AllTimeOneDayTail"},
        {"sessions of 365 days", "BM_Sessions365"},
        {"battery-health history", "BM_BatteryHealth"},
        {"timeline 365 d at 1 d", "BM_Timeline365At1d"},
        {"timeline 24 h at 1 h", "BM_Timeline24hAt1h"},
        {"timeline 7 d at 1 h", "BM_Timeline7dAt1h"},
        {"timeline 30 d at 1 d", "BM_Timeline30dAt1d"},
        {"range summary 1 d", "BM_Range1d"},
        {"range summary 7 d", "BM_Range7d"},
        {"range summary 30 d", "BM_Range30d"},
        {"range summary 90 d", "BM_Range90d"},
        {"merged device: timeline 7 d at 1 h", "BM_MergedTimeline7dAt1h"},
        {"merged device: all-time summary", "BM_MergedAllTime"},
    };
    return list;
}

void registerAll() {
    const std::map<std::string, void (*)(benchmark::State&)> functions = {
        {"BM_AllTimeFresh", BM_AllTimeFresh},
        {"BM_AllTimeFreshBare", BM_AllTimeFreshBare},
        {"BM_AllTimeOneDayTail", BM_AllTimeOneDayTail},
        {"BM_AllTimeOneDayTailBare", BM_AllTimeOneDayTailBare},
        {"BM_Sessions365", BM_Sessions365},
        {"BM_Sessions365Bare", BM_Sessions365Bare},
        {"BM_BatteryHealth", BM_BatteryHealth},
        {"BM_BatteryHealthBare", BM_BatteryHealthBare},
        {"BM_Timeline365At1d", BM_Timeline365At1d},
        {"BM_Timeline365At1dBare", BM_Timeline365At1dBare},
        {"BM_Timeline24hAt1h", BM_Timeline24hAt1h},
        {"BM_Timeline24hAt1hBare", BM_Timeline24hAt1hBare},
        {"BM_Timeline7dAt1h", BM_Timeline7dAt1h},
        {"BM_Timeline7dAt1hBare", BM_Timeline7dAt1hBare},
        {"BM_Timeline30dAt1d", BM_Timeline30dAt1d},
        {"BM_Timeline30dAt1dBare", BM_Timeline30dAt1dBare},
        {"BM_Range1d", BM_Range1d},
        {"BM_Range1dBare", BM_Range1dBare},
        {"BM_Range7d", BM_Range7d},
        {"BM_Range7dBare", BM_Range7dBare},
        {"BM_Range30d", BM_Range30d},
        {"BM_Range30dBare", BM_Range30dBare},
        {"BM_Range90d", BM_Range90d},
        {"BM_Range90dBare", BM_Range90dBare},
        {"BM_MergedTimeline7dAt1h", BM_MergedTimeline7dAt1h},
        {"BM_MergedTimeline7dAt1hBare", BM_MergedTimeline7dAt1hBare},
        {"BM_MergedAllTime", BM_MergedAllTime},
        {"BM_MergedAllTimeBare", BM_MergedAllTimeBare},
    };
    // Question and bare reads alternate, so a busy moment of the machine meets both.
    for (const auto& [label, name] : pairs()) {
        for (const std::string& benchmark : {name, name + "Bare"}) {
            benchmark::RegisterBenchmark(benchmark.c_str(),
                                         [benchmark, function = functions.at(benchmark)](benchmark::State& state) {
                                             currentName() = benchmark;
                                             function(state);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(30);
        }
    }
}

[[maybe_unused]] const bool registered = (registerAll(), true);

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary&) {
    double slowest = 0;
    std::printf("%-40s %10s %10s %10s %10s %8s\n", "question (ms)", "p50", "p99", "bare p50", "bare p99", "ratio");
    for (const auto& [label, name] : pairs()) {
        const auto question = samples().find(name);
        const auto bare = samples().find(name + "Bare");
        if (question == samples().end() || bare == samples().end() || question->second.empty() ||
            bare->second.empty()) {
            std::printf("%-40s not measured\n", label.c_str());
            continue;
        }
        const double p50 = percentile(question->second, 0.5);
        const double p99 = percentile(question->second, 0.99);
        const double bareP50 = percentile(bare->second, 0.5);
        const double bareP99 = percentile(bare->second, 0.99);
        slowest = std::max(slowest, p99);
        std::printf("%-40s %10.2f %10.2f %10.2f %10.2f %8.2f\n", label.c_str(), p50 * 1e3, p99 * 1e3, bareP50 * 1e3,
                    bareP99 * 1e3, bareP50 > 0 ? p50 / bareP50 : 0.0);
    }
    std::printf("slowest question p99: %.1f ms (target: well under 1000 ms, aim 250 ms)\n", slowest * 1e3);
})
