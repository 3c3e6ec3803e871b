// The maintenance pass and the weekly pruning of expired rows.

#include "stats/Store/StatsStore.hpp"

#include "stats/Records/StatsSignal.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/SQLite/SQLiteError.hpp"
#include "stats/StatsLog.hpp"

#include <algorithm>

namespace WexStats {

namespace {

constexpr std::int64_t kPruneInterval = 604800;       // 7 days
constexpr std::int64_t kRawRetention = 7776000;       // 90 days
constexpr std::int64_t kSessionRetention = 31536000;  // 365 days
constexpr std::int64_t kHourRollupRetention = 34560000; // 400 days
constexpr int kPruneVacuumPages = 200;
// Seq values a carried row may take at the cutoff.
constexpr std::int64_t kCarrySeqCount = 4;

const WexFoundation::DiskLog& maintenanceLogger() {
    static const WexFoundation::DiskLog log = wexStatsLog().prefixed("StatsStore.Maintenance");
    return log;
}

} // namespace

void StatsStore::runMaintenance() noexcept {
    try {
        WexBase::UnfairLockGuard pass(maintenanceLock_);
        queue_.sync([this] {
            keyCache_.clear();
            try {
                sessionTick();
            } catch (const std::exception& error) {
                maintenanceLogger().errorLog("Session tick failed: " + describe(error));
            }
        });
        HourRollup hours;
        bool more = true;
        bool ok = maintenanceStep([&] { hours = beginHourRollup(); });
        // One hour per queue item: work that arrives meanwhile runs between two hours.
        while (ok && more) {
            ok = maintenanceStep([&] { more = rollUpNextHour(hours); });
            if (ok && more && configuration_.afterMaintenanceHour) configuration_.afterMaintenanceHour(hours.hoursRolledUp);
        }
        if (ok) {
            (void)maintenanceStep([this] {
                rollUpDays();
                pruneIfDue();
            });
        }
        // On the connection in use now: a recovery above replaced it.
        queue_.sync([this] {
            if (connection_) (void)connection_->checkpointPassive();
        });
    } catch (...) {
        // The pass never fails toward its caller.
    }
}

bool StatsStore::maintenanceStep(const std::function<void()>& step) {
    return queue_.sync([&] {
        try {
            step();
            return true;
        } catch (const std::exception& error) {
            const auto* sqlite = dynamic_cast<const SQLiteError*>(&error);
            if (sqlite && sqlite->isCorruption()) recover();
            maintenanceLogger().errorLog("Maintenance failed: " + describe(error));
            return false;
        }
    });
}

void StatsStore::pruneIfDue() {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    const std::int64_t now = nowTimestamp();
    const auto last = connection.queryInt64("SELECT value FROM meta WHERE key = ?", {std::string("last_prune")});
    // A "last_prune" after now means the clock went back: pruning is due then.
    if (last && *last <= now && now - *last < kPruneInterval) return;
    maintenanceLogger().log("Pruning expired data");
    withTransaction(connection, [&] { pruneExpiredData(now); });
    try {
        connection.execute("PRAGMA incremental_vacuum(" + std::to_string(kPruneVacuumPages) + ")");
    } catch (const SQLiteError&) {
        // Pages not returned now are returned by a later vacuum.
    }
}

std::int64_t StatsStore::pruneCutoff(std::int64_t now) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    std::int64_t cutoff = now - kRawRetention;
    // Raw rows that no hourly roll-up has read yet stay: a budget stop, a
    // merge's reset watermark or a clock jump would otherwise lose their hours.
    // A device counts when it has rows before the cutoff as lowered so far:
    // rows at or after it are kept anyway.
    for (const std::int64_t key : deviceRowKeys()) {
        const bool hasOldRows =
            connection.queryInt64("SELECT 1 FROM event WHERE device_key = ?1 AND ts < ?2\n"
                                  "UNION ALL SELECT 1 FROM battery_obs WHERE device_key = ?1 AND ts < ?2 LIMIT 1",
                                  {key, cutoff})
                .has_value();
        if (!hasOldRows) continue;
        const std::int64_t watermark =
            connection.queryInt64("SELECT value FROM meta WHERE key = ?", {hourWatermarkKey(key)}).value_or(0);
        cutoff = std::min(cutoff, watermark);
    }
    return cutoff;
}

void StatsStore::pruneExpiredData(std::int64_t now) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    const std::int64_t cutoff = pruneCutoff(now);
    std::vector<std::int64_t> keys;
    {
        const auto statement = connection.prepare("SELECT DISTINCT device_key FROM event WHERE ts < ?");
        const SQLiteStatement::ResetOnExit resetting(*statement);
        statement->bind({cutoff});
        while (statement->step()) keys.push_back(statement->columnInt64(0));
    }
    // Each signal's value at the cutoff stays as an event at the cutoff, so
    // later integrations and capacity look-ups still find it.
    for (const std::int64_t key : keys) {
        for (std::int64_t signal = 1; signal <= 21; ++signal) {
            const auto value = connection.queryInt64(
                "SELECT value FROM event WHERE device_key = ? AND signal = ? AND ts < ? ORDER BY ts DESC, seq DESC "
                "LIMIT 1",
                {key, signal, cutoff});
            if (!value) continue;
            for (std::int64_t seq = 0; seq < kCarrySeqCount; ++seq) {
                connection.run("INSERT OR IGNORE INTO event (device_key, ts, signal, value, seq) VALUES (?, ?, ?, ?, ?)",
                               {key, cutoff, signal, *value, seq});
                if (connection.changes() > 0) break;
                const auto there = connection.queryInt64(
                    "SELECT value FROM event WHERE device_key = ? AND signal = ? AND ts = ? AND seq = ?",
                    {key, signal, cutoff, seq});
                if (there == value) break;
            }
        }
    }
    connection.run("DELETE FROM battery_obs WHERE ts < ?", {cutoff});
    connection.run("DELETE FROM event WHERE ts < ?", {cutoff});
    connection.run("DELETE FROM session WHERE ended_at IS NOT NULL AND ended_at < ?", {now - kSessionRetention});
    connection.run("DELETE FROM charge_cycle WHERE ended_at < ?", {now - kSessionRetention});
    connection.run("DELETE FROM rollup_hour WHERE hour < ?", {now - kHourRollupRetention});
    connection.run("DELETE FROM rollup_hour_part WHERE hour < ?", {now - kHourRollupRetention});
    connection.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", {std::string("last_prune"), now});
}

} // namespace WexStats
