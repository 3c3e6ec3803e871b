#include "stats_year.hpp"

#include "StatsRawWriter.hpp"

#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/Store/StatsStore.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace StatsBench {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kMaintenanceInterval = 1800;

void removeDatabaseFiles(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

std::int64_t newestRow(const ObservationBatch& batch) {
    std::int64_t newest = 0;
    for (const auto& e : batch.events) newest = std::max(newest, e.ts);
    for (const auto& o : batch.battery) newest = std::max(newest, o.ts);
    return newest;
}

} // namespace

std::filesystem::path statsYearDatabase() {
    ::setenv("TZ", kYearZone, 1);
    ::tzset();
    (void)benchFolder(); // WEXLO_HOME: the store's log stays out of the user's files
    const auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                      ("stats-year-v" + std::to_string(kYearVersion) + ".sqlite");
    if (std::filesystem::exists(path)) return path;

    const std::string building = path.string() + ".building";
    removeDatabaseFiles(building);
    const auto started = std::chrono::steady_clock::now();
    const std::int64_t yearStart = kYearEnd - 365 * kDay;
    auto now = std::make_shared<std::atomic<std::int64_t>>(yearStart);
    WexStats::StatsStore::Configuration configuration;
    configuration.now = [now] { return WexBase::Date::fromUnixTime(static_cast<double>(now->load())); };
    std::size_t written = 0;
    {
        const auto store = WexStats::StatsStore::open(building, nullptr, configuration);
        std::int64_t nextPass = yearStart + kMaintenanceInterval;
        const auto passesUntil = [&](std::int64_t t) {
            for (; nextPass <= t; nextPass += kMaintenanceInterval) {
                now->store(nextPass);
                store->runMaintenance();
            }
        };
        for (int day = 0; day < 365; ++day) {
            DayGenerator generator(yearStart + day * kDay, 56 + static_cast<std::uint32_t>(day));
            for (const auto& batch : generator.batches(0)) {
                const std::int64_t newest = newestRow(batch);
                passesUntil(newest);
                now->store(newest + 1);
                store->ingest(batch);
                written += batch.count();
            }
        }
        passesUntil(kYearEnd);
    }
    {
        WexStats::SQLiteConnection connection(building, 5000);
        const auto count = [&](const char* sql) { return connection.queryInt64(sql).value_or(0); };
        std::printf("stats year v%d: %zu raw rows written, %lld still raw, %lld hour and %lld day roll-up rows, "
                    "%lld sessions; made in %.0f s\n",
                    kYearVersion, written,
                    static_cast<long long>(count("SELECT (SELECT COUNT(*) FROM event) + (SELECT COUNT(*) FROM battery_obs)")),
                    static_cast<long long>(count("SELECT COUNT(*) FROM rollup_hour")),
                    static_cast<long long>(count("SELECT COUNT(*) FROM rollup_day")),
                    static_cast<long long>(count("SELECT COUNT(*) FROM session")),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        connection.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::filesystem::rename(building, path);
    removeDatabaseFiles(building);
    return path;
}

} // namespace StatsBench
