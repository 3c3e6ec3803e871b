// Session rows: opening and closing them from the tracker's actions, the
// rows that hang off a closed session, orphans of an earlier process and the
// periodic tick.

#include "stats/Store/StatsStore.hpp"

#include "stats/Records/SaturatingSeconds.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <algorithm>
#include <map>

namespace WexStats {

// Keeps the session table in step with the tracker and adds up each session when it closes.
// applySessionActions works through the actions in order, with openSessions_ mapping a device key
// to the row ID of its open session. A close goes on to closeSession, which replays the logged
// signals into seconds, has the battery parts written and adds to the host and all-time totals.
// sessionTick closes orphans first, then lets the tracker step and writes its actions in one
// transaction. The methods here run on queue_.
void StatsStore::applySessionActions(const SessionTracker::Actions& actions) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    for (const SessionTracker::Action& action : actions) {
        if (const auto* close = std::get_if<SessionTracker::Action::Close>(&action.value)) {
            const auto open = openSessions_.find(close->deviceKey);
            if (open == openSessions_.end()) continue;
            // Copied before the erase, which invalidates the iterator.
            const std::int64_t sessionID = open->second;
            openSessions_.erase(open);
            closeSession(sessionID, close->deviceKey, close->at, close->reason, close->disconnects);
            continue;
        }
        const auto& start = std::get<SessionTracker::Action::Open>(action.value);
        // A second open for the same device is dropped. It would overwrite the row ID in the map
        // and leave the first row without an end.
        if (openSessions_.contains(start.deviceKey)) continue;
        // The host it runs on: the latest hostLSB value at or before the start.
        const StatsSignal host[] = {StatsSignal::hostLSB};
        // One second is added to the bound so that a value logged in the very second of the start
        // still counts.
        const auto hostLSB = lastValues(start.deviceKey, host, addSaturating(start.at, 1));
        const auto found = hostLSB.find(StatsSignal::hostLSB);
        connection.run("INSERT INTO session (device_key, started_at, host_lsb) VALUES (?, ?, ?)",
                       {start.deviceKey, start.at,
                        found == hostLSB.end() ? SQLiteValue(nullptr) : SQLiteValue(found->second)});
        // Read right after the insert, because another insert on this connection would change it.
        openSessions_[start.deviceKey] = connection.lastInsertRowID();
    }
}

// Serves both the tracker's closes and orphan recovery. Call it once per session: the host and
// all-time totals are added to, so a second call would count the session twice.
void StatsStore::closeSession(std::int64_t sessionID, std::int64_t deviceKey, std::int64_t endedAt,
                              SessionTracker::EndReason reason, std::int64_t disconnects) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    const auto startedAt = connection.queryInt64("SELECT started_at FROM session WHERE session_id = ?", {sessionID});
    // Without a session row nothing is written, not even the totals.
    if (!startedAt) return;
    // An end before the start is moved up to it. A start of 500 with an end of 480 gives a session
    // of zero length at 500.
    const std::int64_t end = std::max(endedAt, *startedAt);

    // The signals' values going into the session, then the events and activity points within it,
    // are what integrate turns into seconds per signal value.
    const auto initial = lastValues(deviceKey, sessionSignals, *startedAt);
    const auto loggedEvents = events(deviceKey, *startedAt, end);
    const auto points = activityPoints(deviceKey, *startedAt, end);
    const auto result = SignalTimelineIntegrator::integrate(*startedAt, end, initial, loggedEvents, points,
                                                            configuration_.maxCreditGap);
    const auto seconds = [&](StatsSignal signal, std::int64_t value) { return result.seconds(signal, value); };

    // The values are bound in the order of the question marks, with the session ID last. Audio
    // states 2 and 3 both count as call time: 40 and 20 seconds give a call_s of 60.
    connection.run("UPDATE session SET\n"
                   "    ended_at = ?, end_reason = ?, listening_s = ?, call_s = ?,\n"
                   "    anc_s = ?, transparency_s = ?, adaptive_s = ?,\n"
                   "    in_ear_l_s = ?, in_ear_r_s = ?, disconnects = ?\n"
                   "WHERE session_id = ?",
                   {end, WexFoundation::rawValue(reason), seconds(StatsSignal::audioState, 1),
                    addSaturating(seconds(StatsSignal::audioState, 2), seconds(StatsSignal::audioState, 3)),
                    seconds(StatsSignal::listeningMode, 1), seconds(StatsSignal::listeningMode, 2),
                    seconds(StatsSignal::listeningMode, 3), seconds(StatsSignal::inEarLeft, 1),
                    seconds(StatsSignal::inEarRight, 1), disconnects, sessionID});
    // Takes the corrected end, so the battery parts cover the same span as the seconds above.
    recordSessionParts(sessionID, deviceKey, *startedAt, end);

    const std::int64_t connected = seconds(StatsSignal::hostConnection, 1);
    if (const auto hostLSB = connection.queryInt64("SELECT host_lsb FROM session WHERE session_id = ?", {sessionID})) {
        // Adds to the pair's row or creates it. A row with 300 seconds and 2 sessions becomes 420
        // and 3 after a session with 120 connected seconds.
        connection.run("INSERT INTO host_affinity (device_key, host_lsb, seconds, sessions) VALUES (?, ?, ?, 1)\n"
                       "ON CONFLICT (device_key, host_lsb) DO UPDATE SET\n"
                       "    seconds = seconds + excluded.seconds,\n"
                       "    sessions = sessions + 1",
                       {deviceKey, *hostLSB, connected});
    }
    // Runs even if the session has no host. The charge_cycles column of an existing row is not
    // touched here.
    connection.run("INSERT INTO alltime (device_key, session_count, connected_s) VALUES (?, 1, ?)\n"
                   "ON CONFLICT (device_key) DO UPDATE SET\n"
                   "    session_count = session_count + 1,\n"
                   "    connected_s = connected_s + excluded.connected_s",
                   {deviceKey, connected});
}

// Follows each part from one reliable reading to the next and sums falls and rises apart. Levels
// 80, 75, 78, 70 give a start of 80, an end of 70, 13 drained and 3 charged.
void StatsStore::recordSessionParts(std::int64_t sessionID, std::int64_t deviceKey, std::int64_t start,
                                    std::int64_t end) {
    WEX_ASSERT_ON_QUEUE(queue_);
    struct Accumulator {
        std::int32_t startLevel = 0;
        std::int32_t lastLevel = 0;
        std::int64_t drained = 0;
        std::int64_t charged = 0;
    };
    std::map<std::int64_t, Accumulator> parts;
    SQLiteConnection& connection = requireConnection();
    {
        const auto statement = connection.prepare(
            "SELECT part, level, quality FROM battery_obs WHERE device_key = ? AND ts >= ? AND ts <= ? ORDER BY ts");
        const SQLiteStatement::ResetOnExit resetting(*statement);
        statement->bind({deviceKey, start, end});
        while (statement->step()) {
            const BatteryObservationQuality quality{static_cast<std::int32_t>(statement->columnInt64(2))};
            // Unreliable rows are skipped without breaking the chain of reliable ones.
            if (!quality.isReliableLevel()) continue;
            const auto level = static_cast<std::int32_t>(statement->columnInt64(1));
            const auto [entry, first] = parts.try_emplace(statement->columnInt64(0));
            Accumulator& part = entry->second;
            // The first reliable reading only sets the baseline; there is no earlier level to
            // compare it with.
            if (first) {
                part = Accumulator{.startLevel = level, .lastLevel = level};
                continue;
            }
            const std::int64_t change = std::int64_t{level} - part.lastLevel;
            if (change >= 0) {
                part.charged = addSaturating(part.charged, change);
            } else {
                part.drained = addSaturating(part.drained, -change);
            }
            part.lastLevel = level;
        }
    }
    // A part without a reliable reading in the session has no entry and so gets no row.
    for (const auto& [part, totals] : parts) {
        connection.run("INSERT OR REPLACE INTO session_part (session_id, part, start_level, end_level, drained_pct, "
                       "charged_pct) VALUES (?, ?, ?, ?, ?, ?)",
                       {sessionID, part, totals.startLevel, totals.lastLevel, totals.drained, totals.charged});
    }
}

void StatsStore::recoverOrphanedSessions() {
    WEX_ASSERT_ON_QUEUE(queue_);
    if (didRecoverOrphanedSessions_) return;
    // Set first: a failed recovery is not tried again by this store.
    didRecoverOrphanedSessions_ = true;
    // Read into a list first, because closing a session sets the ended_at that this query selects
    // on.
    std::vector<OrphanedSession> orphans;
    {
        const auto statement = requireConnection().prepare(
            "SELECT session_id, device_key, started_at FROM session WHERE ended_at IS NULL");
        const SQLiteStatement::ResetOnExit resetting(*statement);
        while (statement->step()) {
            orphans.push_back({.sessionID = statement->columnInt64(0),
                               .deviceKey = statement->columnInt64(1),
                               .startedAt = statement->columnInt64(2)});
        }
    }
    if (orphans.empty()) return;
    logger().log("Recovering " + std::to_string(orphans.size()) + " orphaned session(s)");
    writeTransaction([&] { closeOrphanedSessions(orphans); }, CorruptionRule::skip, saveTransactionMemory());
}

void StatsStore::closeOrphanedSessions(const std::vector<OrphanedSession>& sessions) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    for (const OrphanedSession& session : sessions) {
        // It ended, as far as anyone knows, at the device's last row since its start.
        const std::int64_t lastObservation =
            connection.queryInt64("SELECT MAX(ts) FROM battery_obs WHERE device_key = ? AND ts >= ?",
                                  {session.deviceKey, session.startedAt})
                .value_or(0);
        const std::int64_t lastEvent = connection
                                           .queryInt64("SELECT MAX(ts) FROM event WHERE device_key = ? AND ts >= ?",
                                                       {session.deviceKey, session.startedAt})
                                           .value_or(0);
        // The start is among the candidates, so a device with no rows since then gets a session of
        // zero length. With a start of 1000, a last reading at 1600 and a last event at 1450, the
        // end is 1600.
        const std::int64_t end = std::max({lastObservation, lastEvent, session.startedAt});
        // Goes through the ordinary close, so an orphan also counts in the host and all-time
        // totals. Its disconnect count is stored as 0.
        closeSession(session.sessionID, session.deviceKey, end, SessionTracker::EndReason::crashRecovered, 0);
    }
}

void StatsStore::sessionTick() {
    WEX_ASSERT_ON_QUEUE(queue_);
    // Comes before the tracker's step: a row this tick opens also has no ended_at and would be
    // taken for an orphan.
    recoverOrphanedSessions();
    const std::int64_t now = nowTimestamp();
    // Taken before tick(), so what writeTransaction receives is the state from before the
    // tracker's step.
    TransactionMemory saved = saveTransactionMemory();
    const SessionTracker::Actions actions = sessionTracker_.tick(now);
    if (actions.empty()) return;
    writeTransaction([&] { applySessionActions(actions); }, CorruptionRule::apply, std::move(saved));
}

} // namespace WexStats
