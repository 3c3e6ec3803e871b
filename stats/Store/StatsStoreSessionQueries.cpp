// The list questions: finished sessions with their drain rates, and the
// daily battery-health history.

#include "stats/Store/StatsStore.hpp"

#include "stats/Records/AddressLSB.hpp"
#include "stats/Records/SaturatingSeconds.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"

#include <algorithm>
#include <cmath>

namespace WexStats {

namespace {

// Answers the two list questions for one identifier: its finished sessions and its daily battery
// health. The two public methods turn the identifier into device keys first, then read on queue_
// inside withCorruptionRecovery, and the two readers assert that they run on that queue. Each
// reader queries one device key at a time and merges the rows into one list ordered by time. An
// identifier without keys gets an empty list and no query from these readers.
constexpr double kSecondsPerHour = 3600.0;
// A session shorter than this (10 minutes) or draining slower gives no estimate.
constexpr double kMinimumEstimateHours = 0.16666666666666666;
// In percent per hour. At exactly 3.0 the estimate is 100 / 3 * 60 = 2000 minutes, so no estimate
// is longer than that.
constexpr double kMinimumEstimateRate = 3.0;
constexpr double kFullCharge = 100.0;
constexpr double kMinutesPerHour = 60.0;

WexBase::Date instantOf(std::int64_t seconds) { return WexBase::Date::fromUnixTime(static_cast<double>(seconds)); }

} // namespace

// The block can capture the arguments by reference because sync hands back the block's result, so
// it has finished before they go out of scope.
std::vector<SessionRecord> StatsStore::sessions(const std::string& identifier, WexBase::Date start,
                                                WexBase::Date end) {
    const std::vector<std::int64_t> keys = questionKeys(identifier);
    return queue_.sync([&] {
        std::vector<SessionRecord> answer;
        withCorruptionRecovery([&] {
            if (keys.empty()) return;
            // Assigned only once the whole list is built, so an exception halfway leaves the
            // answer empty and not half filled.
            answer = sessionRecords(keys, questionSeconds(start), questionSeconds(end));
        });
        return answer;
    });
}

// Takes no time range: the stored days of the identifier's keys are returned in full.
std::vector<BatteryHealthPoint> StatsStore::batteryHealth(const std::string& identifier) {
    const std::vector<std::int64_t> keys = questionKeys(identifier);
    return queue_.sync([&] {
        std::vector<BatteryHealthPoint> answer;
        withCorruptionRecovery([&] {
            if (!keys.empty()) answer = batteryHealthPoints(keys);
        });
        return answer;
    });
}

// Lists sessions that overlap the range, not just those inside it. For 1000 to 2000, a session
// from 900 to 1000 is listed and one starting at 2000 is not. Times and rates are those of the
// whole session and are not cut to the range.
std::vector<SessionRecord> StatsStore::sessionRecords(std::span<const std::int64_t> deviceKeys, std::int64_t start,
                                                      std::int64_t end) {
    WEX_ASSERT_ON_QUEUE(queue_);
    struct SessionRow {
        std::int64_t sessionID = 0;
        std::int64_t startedAt = 0;
        std::int64_t endedAt = 0;
        std::optional<std::int64_t> hostLSB{};
        std::int64_t listening = 0;
        std::int64_t call = 0;
    };
    SQLiteConnection& connection = requireConnection();
    std::vector<SessionRecord> records;
    for (const std::int64_t key : deviceKeys) {
        // Collected first, so the session statement is finished and reset before the part query
        // runs for each row.
        std::vector<SessionRow> rows;
        {
            // Open sessions (no ended_at) are never listed.
            const auto statement =
                connection.prepare("SELECT session_id, started_at, ended_at, host_lsb, listening_s, call_s\n"
                                   "FROM session\n"
                                   "WHERE device_key = ? AND ended_at IS NOT NULL AND ended_at >= ? AND started_at < ?\n"
                                   "ORDER BY started_at");
            const SQLiteStatement::ResetOnExit resetting(*statement);
            statement->bind({key, start, end});
            while (statement->step()) {
                // Columns are read by position, so these numbers must follow the order of the
                // SELECT list.
                rows.push_back({.sessionID = statement->columnInt64(0),
                                .startedAt = statement->columnInt64(1),
                                .endedAt = statement->columnInt64(2),
                                .hostLSB = statement->columnIsNull(3) ? std::nullopt
                                                                      : std::optional(statement->columnInt64(3)),
                                .listening = statement->columnInt64(4),
                                .call = statement->columnInt64(5)});
            }
        }
        const auto drains = connection.prepare("SELECT part, drained_pct FROM session_part WHERE session_id = ?");
        for (const SessionRow& row : rows) {
            std::vector<std::pair<std::int32_t, std::int64_t>> parts;
            {
                const SQLiteStatement::ResetOnExit resetting(*drains);
                drains->bind({row.sessionID});
                while (drains->step()) {
                    parts.emplace_back(static_cast<std::int32_t>(drains->columnInt64(0)), drains->columnInt64(1));
                }
            }
            SessionRecord record{.start = instantOf(row.startedAt),
                                 .end = instantOf(row.endedAt),
                                 .hostLSB = row.hostLSB ? std::optional(addressLSBData(*row.hostLSB, 3)) : std::nullopt,
                                 .listeningTime = static_cast<double>(row.listening),
                                 .callTime = static_cast<double>(row.call),
                                 .drainPercentPerHourPerPart = {},
                                 .estimatedFullChargeMinutes = std::nullopt};
            // Saturating, so extreme stored times cannot overflow the subtraction.
            const double hours = static_cast<double>(subtractSaturating(row.endedAt, row.startedAt)) / kSecondsPerHour;
            // A session that ended in the second it started would divide by zero below. It is
            // still listed, with no rates and no estimate.
            if (hours > 0 && !parts.empty()) {
                double fastest = 0.0;
                for (const auto& [part, drained] : parts) {
                    const auto position = WexFoundation::fromRawValue<WexFoundation::Battery::Position>(part);
                    // A stored part number without a battery position gets no rate and has no say
                    // in the estimate either.
                    if (!position) continue;
                    const double rate = static_cast<double>(drained) / hours;
                    record.drainPercentPerHourPerPart[*position] = rate;
                    if (rate >= fastest) fastest = rate;
                }
                // The fastest draining part decides. Over 2 hours, drains of 20 and 30 percent
                // give rates of 10 and 15, and 100 / 15 * 60 makes 400 minutes.
                if (hours >= kMinimumEstimateHours && fastest >= kMinimumEstimateRate) {
                    // std::round takes halves away from zero.
                    record.estimatedFullChargeMinutes =
                        static_cast<std::int64_t>(std::round(kFullCharge / fastest * kMinutesPerHour));
                }
            }
            records.push_back(std::move(record));
        }
    }
    // Rows are in order within a key, but the keys were appended one after another. The stable
    // sort keeps key order for sessions with equal starts.
    std::stable_sort(records.begin(), records.end(),
                     [](const SessionRecord& a, const SessionRecord& b) { return a.start < b.start; });
    return records;
}

std::vector<BatteryHealthPoint> StatsStore::batteryHealthPoints(std::span<const std::int64_t> deviceKeys) {
    WEX_ASSERT_ON_QUEUE(queue_);
    // Keeps a null column apart from a stored 0, which columnInt64 alone could not tell.
    const auto optionalColumn = [](const SQLiteStatement& statement, int column) {
        return statement.columnIsNull(column) ? std::nullopt : std::optional(statement.columnInt64(column));
    };
    // The ordered map both merges the keys and sorts by day. A replaced day is replaced whole: if
    // the later key's row has a null max_capacity, the earlier key's value is not kept.
    std::map<std::int64_t, BatteryHealthPoint> byDay;
    const auto statement = requireConnection().prepare(
        "SELECT day, max_capacity, design_capacity, est_full_drain_minutes FROM battery_health_day WHERE device_key = ? "
        "ORDER BY day");
    for (const std::int64_t key : deviceKeys) {
        // One prepared statement serves the keys in turn. SQLite refuses new bindings on a
        // statement that was stepped and not reset.
        const SQLiteStatement::ResetOnExit resetting(*statement);
        statement->bind({key});
        while (statement->step()) {
            const std::int64_t day = statement->columnInt64(0);
            // A later key's row replaces an earlier key's for the same day.
            byDay[day] = BatteryHealthPoint{.day = instantOf(day),
                                            .maxCapacity = optionalColumn(*statement, 1),
                                            .designCapacity = optionalColumn(*statement, 2),
                                            .estimatedFullChargeMinutes = optionalColumn(*statement, 3)};
        }
    }
    std::vector<BatteryHealthPoint> points;
    points.reserve(byDay.size());
    for (auto& [day, point] : byDay) points.push_back(std::move(point));
    return points;
}

} // namespace WexStats
