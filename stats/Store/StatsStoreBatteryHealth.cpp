// The daily battery-health rows: capacities and the full-drain estimate.

#include "stats/Store/StatsStore.hpp"

#include "stats/SQLite/SQLiteConnection.hpp"

#include <algorithm>
#include <cmath>

namespace WexStats {

namespace {

// Builds one day's battery-health rows from rows already stored. For each device it looks up the
// capacity events and asks for a full-drain estimate from the sessions that ended that day, then
// writes one battery_health_day row, or none when the day brought nothing new. Both methods must
// run on the store's queue, and the span includes its start but not its end.
constexpr std::int64_t kCurrentCapacitySignal = 13;
constexpr std::int64_t kMaxCapacitySignal = 14;
constexpr std::int64_t kDesignCapacitySignal = 15;
// Shorter or shallower sessions say too little about the drain rate.
constexpr std::int64_t kMinimumDrainSeconds = 600;
constexpr std::int64_t kMinimumDrainPoints = 5;

// Keeps a missing value as SQL NULL, distinct from a measured 0.
SQLiteValue orNull(const std::optional<std::int64_t>& value) {
    return value ? SQLiteValue(*value) : SQLiteValue(nullptr);
}

} // namespace

void StatsStore::rollUpBatteryHealthDay(std::int64_t start, std::int64_t end) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    for (const std::int64_t key : deviceRowKeys()) {
        const auto lastBefore = [&](std::int64_t signal) {
            // There is no lower time bound, so a capacity reported days ago still counts; seq
            // decides between events of the same second.
            return connection.queryInt64("SELECT value FROM event WHERE device_key = ? AND signal = ? AND ts < ? "
                                         "ORDER BY ts DESC, seq DESC LIMIT 1",
                                         {key, signal, end});
        };
        const auto maxCapacity = lastBefore(kMaxCapacitySignal);
        const auto designCapacity = lastBefore(kDesignCapacitySignal);
        // Bounded to the day at both ends, so an older reading is not carried over as the
        // capacities are.
        const auto current = connection.queryInt64(
            "SELECT MIN(value) FROM event WHERE device_key = ? AND signal = ? AND ts >= ? AND ts < ?",
            {key, kCurrentCapacitySignal, start, end});
        const auto drain = estimateFullDrainMinutes(key, start, end);
        if (!maxCapacity && !designCapacity && !current && !drain) continue;
        // Capacities carried over from earlier days make no row on their own.
        const bool reportedToday =
            connection
                .queryInt64("SELECT 1 FROM event WHERE device_key = ? AND signal IN (?, ?) AND ts >= ? AND ts < ? LIMIT 1",
                            {key, kMaxCapacitySignal, kDesignCapacitySignal, start, end})
                .has_value();
        // A current reading or an estimate is enough for a row, which then also takes the
        // carried-over capacities.
        if (!current && !drain && !reportedToday) continue;
        connection.run("INSERT OR REPLACE INTO battery_health_day (device_key, day, max_capacity, design_capacity, "
                       "current_capacity_min, est_full_drain_minutes)\n"
                       "VALUES (?, ?, ?, ?, ?, ?)",
                       {key, start, orNull(maxCapacity), orNull(designCapacity), orNull(current), orNull(drain)});
    }
}

std::optional<std::int64_t> StatsStore::estimateFullDrainMinutes(std::int64_t deviceKey, std::int64_t start,
                                                                 std::int64_t end) {
    WEX_ASSERT_ON_QUEUE(queue_);
    std::vector<SessionDrain> sessions;
    {
        // The join yields a row per battery part; grouping with MAX counts each session once, by
        // its most drained part. A session that began the day before counts wholly on the day it
        // ended.
        const auto statement = requireConnection().prepare(
            "SELECT s.ended_at - s.started_at, MAX(p.drained_pct)\n"
            "FROM session s JOIN session_part p ON p.session_id = s.session_id\n"
            "WHERE s.device_key = ? AND s.ended_at >= ? AND s.ended_at < ?\n"
            "GROUP BY s.session_id");
        const SQLiteStatement::ResetOnExit resetting(*statement);
        statement->bind({deviceKey, start, end});
        while (statement->step()) {
            sessions.push_back({.duration = statement->columnInt64(0), .drained = statement->columnInt64(1)});
        }
    }
    std::vector<std::int64_t> estimates;
    for (const auto& session : sessions) {
        // Exactly 600 s and 5 points pass. The duration limit also keeps the division below from a
        // zero divisor.
        if (session.duration < kMinimumDrainSeconds || session.drained < kMinimumDrainPoints) continue;
        // Points per minute: 10 points in 3600 s is 10 / 60, so 100 points take 600 minutes.
        const double rate = static_cast<double>(session.drained) / (static_cast<double>(session.duration) / 60.0);
        if (rate > 0) estimates.push_back(static_cast<std::int64_t>(std::round(100.0 / rate)));
    }
    if (estimates.empty()) return std::nullopt;
    std::sort(estimates.begin(), estimates.end());
    // With four estimates this takes index 2, the third smallest. The empty case has to return
    // earlier, as index 0 would not exist.
    return estimates[estimates.size() / 2];
}

} // namespace WexStats
