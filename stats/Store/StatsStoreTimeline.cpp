// The store's readers of one device's raw rows, the inputs of the timeline
// integration that sessions, roll-ups and queries share.

#include "stats/Store/StatsStore.hpp"

#include "stats/SQLite/SQLiteConnection.hpp"

namespace WexStats {

// A signal with no earlier event is left out of the map, so an absent entry means unknown and not
// 0. The bound is strict: an event exactly at `before` is not seen here, and events() called with
// that same instant as its `from` returns it, so the two results join without a gap or an overlap.
SignalTimelineIntegrator::SignalValues StatsStore::lastValues(std::int64_t deviceKey,
                                                              std::span<const StatsSignal> signals,
                                                              std::int64_t before) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    SignalTimelineIntegrator::SignalValues values;
    for (const StatsSignal signal : signals) {
        // Where two events share a ts, the higher seq wins, which is the value that replaying them
        // in the order of events() would leave.
        const auto value = connection.queryInt64(
            "SELECT value FROM event WHERE device_key = ? AND signal = ? AND ts < ? ORDER BY ts DESC, seq DESC LIMIT 1",
            {deviceKey, WexFoundation::rawValue(signal), before});
        if (value) values[signal] = *value;
    }
    return values;
}

// Both ends are inclusive, and the order by ts, then seq, is the one the integrator needs for its
// replay.
std::vector<SignalTimelineIntegrator::Event> StatsStore::events(std::int64_t deviceKey, std::int64_t from,
                                                                std::int64_t to) {
    WEX_ASSERT_ON_QUEUE(queue_);
    const auto statement = requireConnection().prepare(
        "SELECT ts, signal, value FROM event WHERE device_key = ? AND ts >= ? AND ts <= ? ORDER BY ts, seq");
    // The guard stands before bind and step so that the statement is also reset when one of them
    // throws.
    const SQLiteStatement::ResetOnExit resetting(*statement);
    statement->bind({deviceKey, from, to});
    std::vector<SignalTimelineIntegrator::Event> events;
    while (statement->step()) {
        const auto signal = WexFoundation::fromRawValue<StatsSignal>(statement->columnInt64(1));
        // A stored number that matches no StatsSignal drops its own row, and the rest of the log
        // is still replayed.
        if (!signal) continue;
        events.push_back({.ts = statement->columnInt64(0), .signal = *signal, .value = statement->columnInt64(2)});
    }
    return events;
}

// UNION removes duplicates, so a moment that has both an event and a battery row appears once, and
// ORDER BY 1 sorts the merged result ascending as the integrator expects. The numbered markers let
// both halves share three bound values.
std::vector<std::int64_t> StatsStore::activityPoints(std::int64_t deviceKey, std::int64_t from, std::int64_t to) {
    WEX_ASSERT_ON_QUEUE(queue_);
    const auto statement = requireConnection().prepare(
        "SELECT ts FROM event WHERE device_key = ?1 AND ts >= ?2 AND ts <= ?3\n"
        "UNION\n"
        "SELECT ts FROM battery_obs WHERE device_key = ?1 AND ts >= ?2 AND ts <= ?3\n"
        "ORDER BY 1");
    const SQLiteStatement::ResetOnExit resetting(*statement);
    statement->bind({deviceKey, from, to});
    std::vector<std::int64_t> points;
    while (statement->step()) points.push_back(statement->columnInt64(0));
    return points;
}

} // namespace WexStats
