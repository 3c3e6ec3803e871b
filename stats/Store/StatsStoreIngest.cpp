// The store's write path: one batch in one transaction, and the deletion of
// a device's data.

#include "stats/Store/StatsStore.hpp"

#include "stats/Records/SaturatingSeconds.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/SQLite/SQLiteError.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace WexStats {

namespace {

// How far an observation may lie ahead of the batch's time, or behind the
// device's watermark, and still keep its own time.
constexpr std::int64_t kAdmissionWindow = 300;
// Values of one signal at one second that are kept apart; later ones are not stored.
constexpr std::int64_t kSequenceLimit = 4;
// A charge shorter than this many points is not a cycle.
constexpr std::int64_t kChargeCycleGain = 3;

// Every table holding rows under a device key, emptied for a deleted device.
// The only table names that reach a DELETE statement.
constexpr std::array<std::string_view, 11> kDeviceTables = {
    "battery_obs", "event",      "charge_cycle",       "rollup_hour",   "rollup_hour_part", "rollup_day",
    "rollup_day_part", "battery_health_day", "host_affinity", "alltime", "session",
};

// A copy ordered by time; equal times keep the batch order.
template <class T>
std::vector<const T*> byTime(std::span<const T> items) {
    std::vector<const T*> sorted;
    sorted.reserve(items.size());
    for (const T& item : items) sorted.push_back(&item);
    std::stable_sort(sorted.begin(), sorted.end(), [](const T* a, const T* b) { return a->ts < b->ts; });
    return sorted;
}

} // namespace

bool StatsStore::ingest(const ObservationBatch& batch) noexcept {
    if (batch.isEmpty()) return true;
    try {
        queue_.sync([this] {
            try {
                recoverOrphanedSessions();
            } catch (const std::exception&) {
                // Ingest goes on; the store does not try the recovery again.
            }
        });
        const std::int64_t now = nowTimestamp();
        // Keys are resolved before the transaction: the resolver may wait.
        std::map<std::int64_t, std::int64_t> deviceKeys;
        for (std::size_t index = 0; index < batch.devices.size(); ++index) {
            const auto& record = batch.devices[index];
            try {
                deviceKeys[static_cast<std::int64_t>(index)] = deviceKey(record, now);
            } catch (const std::exception& error) {
                logger().errorLog("Failed to resolve device key for " + LodoFoundation::shortID(record.id) + ": " +
                                  describe(error));
            }
        }
        queue_.sync([&] {
            writeTransaction([&] { applyBatch(batch.battery, batch.events, deviceKeys, now); }, CorruptionRule::apply,
                             saveTransactionMemory());
        });
        return true;
    } catch (const std::exception& error) {
        // The batch is dropped; nothing is retried.
        logger().errorLog("Ingest failed: " + describe(error));
    } catch (...) {
        logger().errorLog("Ingest failed: an unknown error");
    }
    return false;
}

void StatsStore::applyBatch(std::span<const BatteryObservation> battery, std::span<const SignalEvent> events,
                            const std::map<std::int64_t, std::int64_t>& deviceKeys, std::int64_t now) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    SessionTracker::Actions actions;
    std::map<std::int64_t, std::int64_t> batchWatermarks;
    const auto append = [&](SessionTracker::Actions more) {
        actions.insert(actions.end(), more.begin(), more.end());
    };

    for (const SignalEvent* event : byTime(events)) {
        std::int64_t key = 0;
        if (event->device != SignalEvent::systemDevice) {
            const auto found = deviceKeys.find(event->device);
            if (found == deviceKeys.end()) continue;
            key = found->second;
        }
        const std::int64_t t = admitTimestamp(event->ts, key, batchWatermarks, now);
        const std::int64_t v = event->stringValue ? internString(*event->stringValue) : event->value;
        const std::int64_t s = WexFoundation::rawValue(event->signal);
        // Up to four different values of one signal at one second; an equal
        // value already stored is a repeated delivery.
        for (std::int64_t seq = 0; seq < kSequenceLimit; ++seq) {
            connection.run("INSERT OR IGNORE INTO event (device_key, ts, signal, value, seq) VALUES (?, ?, ?, ?, ?)",
                           {key, t, s, v, seq});
            if (connection.changes() > 0) break;
            const auto stored = connection.queryInt64(
                "SELECT value FROM event WHERE device_key = ? AND signal = ? AND ts = ? AND seq = ?", {key, s, t, seq});
            if (stored == v) break;
        }
        if (key != 0) {
            append(sessionTracker_.observe(key, t, event->signal, v));
            if (event->signal == StatsSignal::hostLSB) {
                if (const auto open = openSessions_.find(key); open != openSessions_.end()) {
                    connection.run("UPDATE session SET host_lsb = ? WHERE session_id = ?", {v, open->second});
                }
            }
        } else if (event->signal == StatsSignal::systemPower && event->value == 0) {
            append(sessionTracker_.closeAllForSleep(t));
        }
    }

    for (const BatteryObservation* observation : byTime(battery)) {
        const auto found = deviceKeys.find(observation->device);
        if (found == deviceKeys.end()) continue;
        const std::int64_t key = found->second;
        const std::int64_t t = admitTimestamp(observation->ts, key, batchWatermarks, now);
        connection.run("INSERT OR REPLACE INTO battery_obs (device_key, part, ts, level, charge_state, quality) "
                       "VALUES (?, ?, ?, ?, ?, ?)",
                       {key, observation->part, t, observation->level, observation->chargeState,
                        observation->quality.rawValue});
        trackChargeCycle(key, observation->part, observation->level, observation->chargeState, observation->quality,
                         t);
        append(sessionTracker_.touch(key, t));
    }

    applySessionActions(actions);
}

std::int64_t StatsStore::admitTimestamp(std::int64_t ts, std::int64_t deviceKey,
                                        std::map<std::int64_t, std::int64_t>& batchWatermarks, std::int64_t now) {
    // The whole batch is judged against the watermark as it stood before it.
    const auto [entry, first] = batchWatermarks.try_emplace(deviceKey, 0);
    if (first) {
        const auto stored = ingestWatermarks_.find(deviceKey);
        entry->second = stored == ingestWatermarks_.end() ? 0 : stored->second;
    }
    const std::int64_t watermark = entry->second;
    std::int64_t t = ts > addSaturating(now, kAdmissionWindow) ? now : ts;
    if (watermark > 0 && t < subtractSaturating(watermark, kAdmissionWindow)) t = watermark;
    std::int64_t& highest = ingestWatermarks_[deviceKey];
    highest = std::max(highest, t);
    return t;
}

std::int64_t StatsStore::internString(const std::string& text) {
    SQLiteConnection& connection = requireConnection();
    connection.run("INSERT OR IGNORE INTO strings (value) VALUES (?)", {text});
    return connection.queryInt64("SELECT id FROM strings WHERE value = ?", {text}).value_or(0);
}

void StatsStore::trackChargeCycle(std::int64_t deviceKey, std::int32_t part, std::int32_t level,
                                  std::int32_t chargeState, BatteryObservationQuality quality, std::int64_t at) {
    const bool charging = chargeState != 0;
    const ChargeCycleState begun{.charging = charging, .startedAt = at, .fromLevel = level, .lastLevel = level};
    const auto [entry, first] = chargeStates_.try_emplace(ChargeStateKey{deviceKey, part}, begun);
    if (first) return;
    ChargeCycleState& state = entry->second;
    if (state.charging == charging) {
        if (quality.isReliableLevel()) state.lastLevel = level;
        return;
    }
    const ChargeCycleState before = state;
    state = begun;
    if (!before.charging || std::int64_t{before.lastLevel} < std::int64_t{before.fromLevel} + kChargeCycleGain) return;
    try {
        SQLiteConnection& connection = requireConnection();
        connection.run("INSERT OR REPLACE INTO charge_cycle (device_key, part, started_at, ended_at, from_level, "
                       "to_level) VALUES (?, ?, ?, ?, ?, ?)",
                       {deviceKey, part, before.startedAt, at, before.fromLevel, before.lastLevel});
        connection.run("INSERT INTO alltime (device_key, charge_cycles) VALUES (?, 1)\n"
                       "ON CONFLICT (device_key) DO UPDATE SET charge_cycles = charge_cycles + 1",
                       {deviceKey});
    } catch (...) {
        chargeStates_[ChargeStateKey{deviceKey, part}] = before;
        throw;
    }
}

void StatsStore::deleteData(const std::string& deviceID) {
    queue_.sync([this] { recoverOrphanedSessions(); });
    const std::vector<std::int64_t> keys = deviceKeys(deviceID);
    if (keys.empty()) return;
    queue_.sync([&] {
        writeTransaction([&] { deleteRows(keys); }, CorruptionRule::apply, saveTransactionMemory());
        try {
            connection_->execute("PRAGMA incremental_vacuum(500)");
        } catch (const SQLiteError&) {
            // The deletion stays committed; the pages are freed by a later vacuum.
        }
    });
}

void StatsStore::deleteRows(const std::vector<std::int64_t>& deviceKeys) {
    WEX_ASSERT_ON_QUEUE(queue_);
    SQLiteConnection& connection = requireConnection();
    for (const std::int64_t key : deviceKeys) {
        openSessions_.erase(key);
        for (const std::string_view table : kDeviceTables) {
            connection.run("DELETE FROM " + std::string(table) + " WHERE device_key = ?", {key});
        }
        connection.run("DELETE FROM device_alias WHERE device_key = ?", {key});
        connection.run("DELETE FROM device WHERE device_key = ?", {key});
        connection.run("DELETE FROM meta WHERE key = ?", {hourWatermarkKey(key)});
        std::erase_if(keyCache_, [&](const auto& entry) { return entry.second == key; });
        ingestWatermarks_.erase(key);
        std::erase_if(chargeStates_, [&](const auto& entry) { return entry.first.deviceKey == key; });
        // Keys are row ids that a new device may receive again: it must not inherit this state.
        sessionTracker_.states.erase(key);
    }
}

} // namespace WexStats
