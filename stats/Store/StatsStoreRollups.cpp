// Hourly and daily roll-ups of the raw rows, with their watermarks in meta.

#include "stats/Store/StatsStore.hpp"

#include "stats/Records/SaturatingSeconds.hpp"
#include "stats/Records/StatsTimestamp.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"
#include "WexBase/LocalDay.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace WexStats {

namespace {

constexpr std::int64_t kHour = 3600;

// Rounds down for times before 1970 too, where % alone gives a negative remainder: 7325 gives
// 7200, and -1 gives -3600 rather than 0.
std::int64_t hourOf(std::int64_t t) { return t - (((t % kHour) + kHour) % kHour); }

// The start of the local day `addingDays` after the one that holds t.
std::optional<std::int64_t> localDayStart(std::int64_t t, int addingDays = 0) {
    const auto start = WexBase::startOfLocalDay(WexBase::Date::fromUnixTime(static_cast<double>(t)), addingDays);
    // An empty result makes rollUpDays stop where it stands instead of working with a guessed day
    // boundary.
    if (!start) return std::nullopt;
    return statsTimestamp(*start);
}

// The part columns of both roll-up tables, in BatteryPartAggregate's order.
constexpr std::string_view kPartColumns =
    "level_min, level_max, level_first, level_last, charging_s, drained_pct, charged_pct, sample_count";

// One part's aggregate as a row of rollup_hour_part or rollup_day_part
// (periodColumn: "hour" or "day").
void insertPartRollup(SQLiteConnection& connection, std::string_view table, std::string_view periodColumn,
                      std::int64_t deviceKey, std::int64_t period, const BatteryPartAggregate& a) {
    // Table and column names cannot be bound as parameters, so they are joined into the text; the
    // callers pass literals. The INSERT has no conflict clause: rollUpHour and rollUpDay delete
    // the period's rows first. The bound values must stay in the order of kPartColumns.
    connection.run("INSERT INTO " + std::string(table) + " (device_key, part, " + std::string(periodColumn) + ", " +
                       std::string(kPartColumns) + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {deviceKey, a.part, period, a.levelMin, a.levelMax, a.levelFirst, a.levelLast, a.chargingSeconds,
                    a.drained, a.charged, a.sampleCount});
}

// The key under which a day merges its hour rows; ordered by device, then part.
struct DayPartKey {
    std::int64_t deviceKey = 0;
    std::int32_t part = 0;
    friend auto operator<=>(const DayPartKey&, const DayPartKey&) = default;
};

} // namespace

// Copies the keys out and resets the statement before returning, so callers can write or delete
// rows while they go through the list.
std::vector<std::int64_t> StatsStore::deviceRowKeys() {
    const auto statement = requireConnection().prepare("SELECT device_key FROM device");
    const SQLiteStatement::ResetOnExit resetting(*statement);
    std::vector<std::int64_t> keys;
    while (statement->step()) keys.push_back(statement->columnInt64(0));
    return keys;
}

// Does in a single queue item what runMaintenance spreads over one item per hour. It ends when the
// devices are done or the hour budget is spent; what is left waits for a later pass.
void StatsStore::rollUpHours() {
    WEX_ASSERT_ON_QUEUE(queue_);
    auto progress = beginHourRollup();
    while (rollUpNextHour(progress)) {
    }
}

// Fixes the device list and the running hour for the whole pass. Hours that finish during the
// pass, and devices added meanwhile, are left to the next one.
StatsStore::HourRollup StatsStore::beginHourRollup() {
    WEX_ASSERT_ON_QUEUE(queue_);
    return HourRollup{.deviceKeys = deviceRowKeys(), .current = hourOf(nowTimestamp())};
}

// Rolls up at most one hour and returns true if it did; false means that all devices are done or
// the budget is spent. A device's watermark is the start of the first hour not yet rolled up.
// Devices with nothing to do are passed over within the same call and cost no budget.
bool StatsStore::rollUpNextHour(HourRollup& progress) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    // The budget is shared by all devices of the pass, so one with a long backlog can use it up
    // before later devices are visited. rollUpDays allows for such devices.
    while (progress.nextDevice < progress.deviceKeys.size() && progress.hoursRolledUp < kHourBudget) {
        const std::int64_t key = progress.deviceKeys[progress.nextDevice];
        const std::string watermarkKey = hourWatermarkKey(key);
        // Read again at every step: an ingest between two steps may have
        // merged this device and moved its watermark back, or removed it.
        std::int64_t w = connection.queryInt64("SELECT value FROM meta WHERE key = ?", {watermarkKey}).value_or(0);
        // Zero stands for a missing or reset watermark: the work then starts at the hour of the
        // device's oldest row. A device without rows gets no watermark here, so it does not hold
        // back the daily roll-up.
        if (w == 0) {
            const auto earliest = earliestActivity(key, 0);
            if (!earliest) {
                ++progress.nextDevice;
                continue;
            }
            w = hourOf(*earliest);
        }
        // A watermark past the running hour (the clock went back) stays as it is.
        const auto next = w < progress.current ? earliestActivity(key, w) : std::nullopt;
        // No finished hour with rows is left, so the watermark moves up to the running hour, which
        // is not rolled up until it is over. The max keeps a watermark that is already further
        // ahead from moving back.
        if (!next || *next >= progress.current) {
            connection.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)",
                           {watermarkKey, std::max(w, progress.current)});
            ++progress.nextDevice;
            continue;
        }
        // Hours without rows are jumped over and get no roll-up row. With a watermark of 7200 and
        // the next row at 15000, hour 14400 is rolled up and the watermark becomes 18000.
        const std::int64_t hour = hourOf(*next);
        // The hour and the watermark past it commit together.
        withTransaction(connection, [&] {
            rollUpHour(key, hour);
            connection.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", {watermarkKey, hour + kHour});
        });
        // Counted after the commit, so an hour whose transaction throws is not counted.
        ++progress.hoursRolledUp;
        return true;
    }
    return false;
}

std::optional<std::int64_t> StatsStore::earliestActivity(std::int64_t deviceKey, std::int64_t since) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    const auto battery =
        connection.queryInt64("SELECT MIN(ts) FROM battery_obs WHERE device_key = ? AND ts >= ?", {deviceKey, since});
    const auto event =
        connection.queryInt64("SELECT MIN(ts) FROM event WHERE device_key = ? AND ts >= ?", {deviceKey, since});
    // With rows in both tables the earlier time wins; with rows in one, that one counts. The
    // result is empty when neither has a row at or after `since`.
    if (battery && event) return std::min(*battery, *event);
    return battery ? battery : event;
}

// Rebuilds one device's hour from the raw rows. It deletes before it inserts, so the same hour can
// be rolled up again after a watermark reset, and it relies on the caller's transaction to keep a
// failure from leaving the hour empty.
void StatsStore::rollUpHour(std::int64_t deviceKey, std::int64_t hour) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    const std::int64_t end = hour + kHour;
    // The hour's own events cannot tell which state a signal was in before its first change, so
    // the integration also needs starting values.
    const auto initial = lastValues(deviceKey, sessionSignals, hour);
    // Each table is read once, up to `end` included: activity keeps `end`, so
    // the seconds credited up to it stay this hour's. An event at exactly
    // `end` opens the next hour: integrated here, its transition would count
    // in both hours.
    std::vector<std::int64_t> eventTimes;
    std::vector<SignalTimelineIntegrator::Event> hourEvents;
    {
        const auto statement = connection.prepare(
            "SELECT ts, signal, value FROM event WHERE device_key = ? AND ts >= ? AND ts <= ? ORDER BY ts, seq");
        const SQLiteStatement::ResetOnExit resetting(*statement);
        statement->bind({deviceKey, hour, end});
        while (statement->step()) {
            const std::int64_t ts = statement->columnInt64(0);
            eventTimes.push_back(ts);
            const auto signal = WexFoundation::fromRawValue<StatsSignal>(statement->columnInt64(1));
            // An event whose signal number is unknown is left out of the integration, but its time
            // was already kept above as a sign of activity.
            if (ts < end && signal) hourEvents.push_back({.ts = ts, .signal = *signal, .value = statement->columnInt64(2)});
        }
    }
    const auto battery = batteryRows(deviceKey, hour, end);
    std::vector<std::int64_t> points = std::move(eventTimes);
    for (const auto& row : battery) points.push_back(row.ts);
    // Both halves are already sorted by their queries' ORDER BY, which inplace_merge requires. The
    // unique step drops only neighbouring duplicates, so it must follow the merge: event times
    // 100, 160 and battery times 130, 160 become 100, 130, 160.
    std::inplace_merge(points.begin(), points.end() - static_cast<std::ptrdiff_t>(battery.size()), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    const auto r = SignalTimelineIntegrator::integrate(hour, end, initial, hourEvents, points,
                                                       configuration_.maxCreditGap);
    connection.run("DELETE FROM rollup_hour WHERE device_key = ? AND hour = ?", {deviceKey, hour});
    connection.run("DELETE FROM rollup_hour_part WHERE device_key = ? AND hour = ?", {deviceKey, hour});
    // The placeholders are positional, so the values must follow the column order. call_s is the
    // sum of two audio states, 2 and 3.
    connection.run("INSERT INTO rollup_hour (\n"
                   "    device_key, hour, connected_s, listening_s, call_s,\n"
                   "    in_ear_l_s, in_ear_r_s, anc_s, transparency_s, adaptive_s,\n"
                   "    lid_opens, disconnects\n"
                   ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {deviceKey, hour, r.seconds(StatsSignal::hostConnection, 1), r.seconds(StatsSignal::audioState, 1),
                    addSaturating(r.seconds(StatsSignal::audioState, 2), r.seconds(StatsSignal::audioState, 3)),
                    r.seconds(StatsSignal::inEarLeft, 1), r.seconds(StatsSignal::inEarRight, 1),
                    r.seconds(StatsSignal::listeningMode, 1), r.seconds(StatsSignal::listeningMode, 2),
                    r.seconds(StatsSignal::listeningMode, 3), r.transitions(StatsSignal::lidOpen, 1),
                    r.transitions(StatsSignal::hostConnection, 1, 0)});
    // Drops the readings at exactly `end`, which were fetched as activity points but belong to the
    // next hour. For hour 7200, readings at 7300 and 10700 stay and one at 10800 goes. The binary
    // search depends on batteryRows' order by time.
    const auto inHour = std::span(battery).first(static_cast<std::size_t>(
        std::lower_bound(battery.begin(), battery.end(), end, [](const auto& row, std::int64_t t) { return row.ts < t; }) -
        battery.begin()));
    for (const auto& a : aggregateBatteryParts(inHour, configuration_.maxCreditGap)) {
        insertPartRollup(connection, "rollup_hour_part", "hour", deviceKey, hour, a);
    }
}

// Both bounds are inclusive, and the rows of all parts come mixed in time order. rollUpHour's
// merge and its cut at the hour's end depend on that order.
std::vector<BatteryPartAggregate::Row> StatsStore::batteryRows(std::int64_t deviceKey, std::int64_t from,
                                                               std::int64_t to) {
    WEX_ASSERT_ON_QUEUE(queue_);
    const auto statement = requireConnection().prepare(
        "SELECT part, ts, level, charge_state, quality FROM battery_obs WHERE device_key = ? AND ts >= ? AND ts <= ? "
        "ORDER BY ts");
    const SQLiteStatement::ResetOnExit resetting(*statement);
    statement->bind({deviceKey, from, to});
    std::vector<BatteryPartAggregate::Row> rows;
    while (statement->step()) {
        rows.push_back({.part = static_cast<std::int32_t>(statement->columnInt64(0)),
                        .ts = statement->columnInt64(1),
                        .level = static_cast<std::int32_t>(statement->columnInt64(2)),
                        .chargeState = static_cast<std::int32_t>(statement->columnInt64(3)),
                        .quality = static_cast<std::int32_t>(statement->columnInt64(4))});
    }
    return rows;
}

// Aggregates straight from the raw rows and stores nothing. The range excludes `end`: times are
// whole seconds, so `end - 1` is the last one included.
std::vector<BatteryPartAggregate> StatsStore::hourBatteryParts(std::int64_t deviceKey, std::int64_t start,
                                                               std::int64_t end) {
    WEX_ASSERT_ON_QUEUE(queue_);
    return aggregateBatteryParts(batteryRows(deviceKey, start, end - 1), configuration_.maxCreditGap);
}

// Rolls up finished local days, oldest first, up to a limit that starts at today's midnight and is
// lowered to the first day for which some device still lacks hours.
void StatsStore::rollUpDays() {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    auto limit = localDayStart(nowTimestamp());
    if (!limit) return;
    // A day is rolled up only once every device with data has rolled up its hours.
    if (const auto lowest = connection.queryInt64(
            "SELECT MIN(CAST(value AS INTEGER)) FROM meta WHERE key LIKE 'rollup_hour_watermark_%'")) {
        // The day holding the lowest watermark is still incomplete and becomes the limit. A
        // watermark at 15:00 on Tuesday lets Monday through but not Tuesday; one at Wednesday's
        // midnight lets Tuesday through.
        const auto day = localDayStart(*lowest);
        if (!day) return;
        limit = std::min(*limit, *day);
    }
    // A device with data whose hours were never visited (a budget stop came
    // first) has passed none of its days.
    for (const std::int64_t key : deviceRowKeys()) {
        // Devices with a watermark were already covered by the minimum above.
        if (connection.queryInt64("SELECT value FROM meta WHERE key = ?", {hourWatermarkKey(key)})) continue;
        const auto earliest = earliestActivity(key, 0);
        if (!earliest) continue;
        const auto day = localDayStart(*earliest);
        if (!day) return;
        limit = std::min(*limit, *day);
    }
    // Despite its name, "rollup_day_last" holds the first day not yet rolled up. Without it the
    // work starts at the day of the oldest hour row; if there is none, nothing is stored and the
    // next run looks again.
    auto d = connection.queryInt64("SELECT value FROM meta WHERE key = ?", {std::string("rollup_day_last")});
    if (!d) {
        const auto first = connection.queryInt64("SELECT MIN(hour) FROM rollup_hour");
        if (!first) return;
        d = localDayStart(*first);
        if (!d) return;
    }
    std::int64_t day = *d;
    while (day < *limit) {
        // The next midnight is taken from the calendar, because a local day may last 23 or 25
        // hours when the clocks change.
        const auto next = localDayStart(day, 1);
        if (!next) break;
        // Each day commits on its own, while the resume point is saved after the loop. If a later
        // day throws, the next run repeats the finished days, which is harmless as rollUpDay
        // replaces their rows.
        withTransaction(connection, [&] { rollUpDay(day, *next); });
        day = *next;
    }
    connection.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", {std::string("rollup_day_last"), day});
}

// Builds the day from the hour tables, not from raw rows. An hour counts whole in the day in which
// it starts, even if local midnight falls inside it.
void StatsStore::rollUpDay(std::int64_t start, std::int64_t end) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    connection.run("DELETE FROM rollup_day WHERE day = ?", {start});
    connection.run("DELETE FROM rollup_day_part WHERE day = ?", {start});
    connection.run("DELETE FROM battery_health_day WHERE day = ?", {start});
    // `start` is bound twice: as the stored day and as the lower bound. A device without hour rows
    // in the range gets no row for the day.
    connection.run("INSERT INTO rollup_day (\n"
                   "    device_key, day, connected_s, listening_s, call_s,\n"
                   "    in_ear_l_s, in_ear_r_s, anc_s, transparency_s, adaptive_s, lid_opens, disconnects\n"
                   ")\n"
                   "SELECT device_key, ?, SUM(connected_s), SUM(listening_s), SUM(call_s),\n"
                   "       SUM(in_ear_l_s), SUM(in_ear_r_s), SUM(anc_s), SUM(transparency_s), SUM(adaptive_s),\n"
                   "       SUM(lid_opens), SUM(disconnects)\n"
                   "FROM rollup_hour WHERE hour >= ? AND hour < ?\n"
                   "GROUP BY device_key",
                   {start, start, end});
    std::map<DayPartKey, BatteryPartAggregate> merged;
    {
        const auto statement = connection.prepare("SELECT device_key, part, " + std::string(kPartColumns) +
                                                  "\nFROM rollup_hour_part WHERE hour >= ? AND hour < ? ORDER BY hour");
        const SQLiteStatement::ResetOnExit resetting(*statement);
        statement->bind({start, end});
        while (statement->step()) {
            const DayPartKey key{statement->columnInt64(0), static_cast<std::int32_t>(statement->columnInt64(1))};
            // The column numbers follow kPartColumns after the two key columns; changing that list
            // means changing these too.
            const BatteryPartAggregate row{.part = key.part,
                                           .levelMin = static_cast<std::int32_t>(statement->columnInt64(2)),
                                           .levelMax = static_cast<std::int32_t>(statement->columnInt64(3)),
                                           .levelFirst = static_cast<std::int32_t>(statement->columnInt64(4)),
                                           .levelLast = static_cast<std::int32_t>(statement->columnInt64(5)),
                                           .chargingSeconds = statement->columnInt64(6),
                                           .drained = statement->columnInt64(7),
                                           .charged = statement->columnInt64(8),
                                           .sampleCount = statement->columnInt64(9)};
            // The first row seen for a part is stored whole and so supplies levelFirst; this holds
            // because the query orders by hour.
            const auto [entry, first] = merged.try_emplace(key, row);
            if (first) continue;
            BatteryPartAggregate& day = entry->second;
            day.levelMin = std::min(day.levelMin, row.levelMin);
            day.levelMax = std::max(day.levelMax, row.levelMax);
            // Each later hour overwrites the last level. Hours with min 40, max 60, first 60, last
            // 40 and then min 30, max 45, first 40, last 45 merge to min 30, max 60, first 60,
            // last 45.
            day.levelLast = row.levelLast;
            day.chargingSeconds = addSaturating(day.chargingSeconds, row.chargingSeconds);
            day.drained = addSaturating(day.drained, row.drained);
            day.charged = addSaturating(day.charged, row.charged);
            day.sampleCount = addSaturating(day.sampleCount, row.sampleCount);
        }
    }
    for (const auto& [key, day] : merged) insertPartRollup(connection, "rollup_day_part", "day", key.deviceKey, start, day);
    rollUpBatteryHealthDay(start, end);
}

} // namespace WexStats
