#pragma once

// The statistics service's owner of the database: one object that runs one
// call at a time on its own serial queue and holds the open connection with
// the in-memory state of ingest and session tracking.
//
// Opening: the folder is created 0700 and the database file 0600 (its "-wal"
// and "-shm" files take the file's mode); a database of a newer schema
// version than ours is refused before anything is written to it; then WAL
// mode, incremental auto-vacuum, NORMAL synchronous, foreign keys; a quick
// check; the schema (version 1, written in the schema's own transaction); a
// check that every table and column of the schema is there; the 21 signal
// rows. A database that fails any of this at construction (but the version)
// is moved aside once ("<name>-corrupt-<UTC yyyy-mm-dd>", later moves that
// day "...-2", "...-3": no copy replaces another) and a fresh one is made.
// A newer database stays exactly as it is: the store opens without a
// connection, logs why, and every operation fails with
// StatsStoreUnavailableError naming the version.
//
// Corruption rule: an operation that says so, on an SQLiteError whose low
// byte is 11 or 26, finishes its rollback, closes the connection, moves the
// files aside, opens a fresh database, forgets its in-memory state and
// rethrows the error. When that fresh open fails, every later operation
// fails with StatsStoreUnavailableError after trying the open again.
//
// Device identity: each physical device is one `device` row whose
// device_key never changes; every identifier it was seen under is a
// `device_alias` row. Keys that turn out to be one device are merged into
// the lowest.
//
// Ingest, deletion, orphan recovery and the session tick each run in one
// write transaction; the in-memory session, watermark and charge state
// follows the database: it is copied before the transaction and put back
// when the transaction rolls back.
//
// Maintenance rolls the raw rows up into hours (UTC-aligned, at most 2,000
// per run over all devices) and local days, each one transaction that
// replaces its rows, prunes once a week and checkpoints the log. Raw rows an
// hourly roll-up has not passed yet are never pruned.
//
//   auto store = StatsStore::open(libraryFolder / "WexStats2.sqlite", resolver, {});
//   store->ingest(batch);   // never throws: a failed batch is logged and dropped
//   store->runMaintenance(); // never throws: failures are logged
//
// Questions (timeline, summaries, sessions, battery health) only read. Each
// closes an earlier process's open sessions once, looks up the device's keys
// (an error there passes unchanged) and then runs its body on the queue in
// one stretch; a corruption error of the body recovers the database and is
// rethrown. An unknown device, an empty span or a bucket width of 0 or less
// is an empty answer, not an error.
//
//   const StatsTimeline day = store->timeline("HEADSET-1", {.start = from, .end = to, .bucketSeconds = 3600});

#include "stats/Query/BatteryHealthPoint.hpp"
#include "stats/Query/DeviceUsageSummary.hpp"
#include "stats/Query/SessionRecord.hpp"
#include "stats/Query/StatsRange.hpp"
#include "stats/Query/StatsTimeline.hpp"
#include "stats/Records/ObservationBatch.hpp"
#include "stats/Store/BatteryPartAggregate.hpp"
#include "stats/Store/ChargeCycleState.hpp"
#include "stats/Store/SessionTracker.hpp"
#include "stats/Store/StatsDeviceIdentityResolving.hpp"
#include "stats/Timeline/SignalTimelineIntegrator.hpp"
#include "WexBase/Date.hpp"
#include "WexBase/Error.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace WexFoundation {
class DiskLog;
}

namespace WexStats {

class SQLiteConnection;

// No database is open: the open after a failed recovery failed again.
class StatsStoreUnavailableError : public WexBase::Error {
public:
    using Error::Error;
};

// The database was written by a newer schema version than this program's;
// nothing is written to it.
class StatsStoreNewerSchemaError : public WexBase::Error {
public:
    using Error::Error;
};

// A timeline question asks for more buckets than the store answers.
class StatsTimelineLimitError : public WexBase::Error {
public:
    using Error::Error;
};

class StatsStore {
public:
    // The schema version this program writes.
    static constexpr std::int64_t kSchemaVersion = 1;

    struct Configuration {
        SessionTracker::Configuration sessionConfiguration{};
        // The largest gap between activity points that timeline integration credits.
        std::int64_t maxCreditGap = 2100;
        // The store's clock; callable from any thread.
        std::function<WexBase::Date()> now = [] { return WexBase::Date::now(); };
        // Called by runMaintenance off the queue after each hour it rolled up,
        // with the pass's count of hours so far; none by default.
        std::function<void(int hoursRolledUp)> afterMaintenanceHour;
        // How long a statement waits for a lock another connection holds.
        std::chrono::milliseconds busyTimeout{5000};
        // The serial queue every step runs on; one of the store's own
        // (utility) unless given. Work its owner runs there with sync() may
        // call the steps that must run on it.
        std::optional<platform::dispatch::DispatchQueue> queue{};
    };

    // Opens the database, moving a corrupt one aside once; throws SQLiteError
    // when the fresh database cannot be opened either, or on an error that
    // says nothing about the file (it then stays as it is). A database of a
    // newer schema version, or one another connection keeps locked for longer
    // than the busy timeout, is left alone: the store then has no connection
    // and each operation tries the open again.
    static std::unique_ptr<StatsStore> open(std::filesystem::path databaseURL,
                                            std::shared_ptr<StatsDeviceIdentityResolving> identityResolver,
                                            Configuration configuration);
    ~StatsStore();
    StatsStore(const StatsStore&) = delete;
    StatsStore& operator=(const StatsStore&) = delete;

    const std::filesystem::path& databaseURL() const { return databaseURL_; }
    const Configuration& configuration() const { return configuration_; }

    // The device key of a batch's device record, creating or merging device
    // rows as its aliases say; cached per identifier. Applies the corruption
    // rule. Throws SQLiteError or StatsStoreUnavailableError.
    std::int64_t deviceKey(const ObservationBatch::DeviceRecord& record, std::int64_t seenAt);

    // Every device key reachable from the identifier's aliases (empty for an
    // unknown one), read outside any transaction; no corruption rule.
    std::vector<std::int64_t> deviceKeys(const std::string& identifier);

    // Stores one batch in one transaction: events (a repeated delivery is
    // stored once; up to four values of one signal per second), battery
    // observations, charge cycles and the sessions they open and close.
    // Never throws: a failure is logged ("Ingest failed: ...") and the batch
    // is dropped, as is a device record whose key cannot be resolved. True
    // once the batch is committed (an empty one at once), false when it was
    // dropped.
    bool ingest(const ObservationBatch& batch) noexcept;

    // Deletes every row of every device key of the identifier's aliases, then
    // frees up to 500 pages. An unknown identifier writes nothing. Applies the
    // corruption rule. Throws SQLiteError or StatsStoreUnavailableError.
    void deleteData(const std::string& deviceID);

    // Closes the connection, moves the files aside, opens a fresh database
    // and forgets the in-memory state. Never throws.
    void recoverFromCorruption();

    // The periodic pass ("StatsStore.Maintenance" log): forgets the key
    // cache, ends idle sessions, rolls up hours, then days, then prunes when
    // due (the first failure skips the rest, a corruption recovers), and
    // checkpoints the log passively. Each hour is a queue item of its own, so
    // an ingest or a question waits at most one hour's roll-up. One pass
    // runs at a time. Never throws.
    void runMaintenance() noexcept;

    // ---- Questions (each throws SQLiteError, StatsStoreUnavailableError or
    // the resolver's error; an instant that is no statistics time throws
    // WexBase::Error) ----

    // The most buckets one timeline answers: a year at one hour is 8,760.
    static constexpr std::int64_t kMaxTimelineBuckets = 10000;
    // The span cut into buckets of the range's width (the last one may be
    // shorter): battery samples per part and the seconds listening, in calls
    // and idle, over all the device's keys merged. The range comes back as
    // asked. More than kMaxTimelineBuckets buckets throw StatsTimelineLimitError.
    StatsTimeline timeline(const std::string& identifier, const StatsRange& range);
    // Usage over [start, end) from the raw rows, each key integrated on its own.
    DeviceUsageSummary summary(const std::string& identifier, WexBase::Date start, WexBase::Date end);
    // Usage over all time: day and hour roll-ups, then the raw tail up to now.
    // The day-watermark read is outside the corruption rule.
    DeviceUsageSummary allTimeSummary(const std::string& identifier);
    // The finished sessions that overlap the span, by start.
    std::vector<SessionRecord> sessions(const std::string& identifier, WexBase::Date start, WexBase::Date end);
    // One point per day of battery_health_day, by day (a later key wins a day).
    std::vector<BatteryHealthPoint> batteryHealth(const std::string& identifier);

    // ---- Steps that run on the store's queue (asserted) ----
    // They serve the operations above, the maintenance and the queries;
    // each throws SQLiteError.

    // Per signal, its last value strictly before the time; signals without one have no entry.
    SignalTimelineIntegrator::SignalValues lastValues(std::int64_t deviceKey, std::span<const StatsSignal> signals,
                                                      std::int64_t before);
    // The device's events from `from` to `to` (both included) by time and
    // sequence; rows of an unknown signal are left out.
    std::vector<SignalTimelineIntegrator::Event> events(std::int64_t deviceKey, std::int64_t from, std::int64_t to);
    // The distinct times of the device's events and battery observations from `from` to `to`, ascending.
    std::vector<std::int64_t> activityPoints(std::int64_t deviceKey, std::int64_t from, std::int64_t to);

    // Opens and closes session rows; the caller holds the transaction.
    void applySessionActions(const SessionTracker::Actions& actions);
    // Ends one session row (at `endedAt`, never before its start) with its
    // integrated seconds, its battery parts, its host's time and the
    // device's all-time totals. A session id without a row writes nothing.
    void closeSession(std::int64_t sessionID, std::int64_t deviceKey, std::int64_t endedAt,
                      SessionTracker::EndReason reason, std::int64_t disconnects);
    // One session_part row per battery part with a reliable observation in the span.
    void recordSessionParts(std::int64_t sessionID, std::int64_t deviceKey, std::int64_t start, std::int64_t end);
    // Once per store: closes the sessions an earlier process left open, as
    // crashRecovered at their device's last row; not tried again after a failure.
    void recoverOrphanedSessions();
    struct OrphanedSession {
        std::int64_t sessionID = 0;
        std::int64_t deviceKey = 0;
        std::int64_t startedAt = 0;
    };
    void closeOrphanedSessions(const std::vector<OrphanedSession>& sessions);
    // Orphan recovery, then the tracker's tick at the store's now, applied
    // in one transaction. Applies the corruption rule.
    void sessionTick();

    // The body of the ingest transaction; deviceKeys maps batch indexes to keys.
    void applyBatch(std::span<const BatteryObservation> battery, std::span<const SignalEvent> events,
                    const std::map<std::int64_t, std::int64_t>& deviceKeys, std::int64_t now);
    // The time stored for an observation: at most now when more than 300 s
    // ahead, lifted to the device's watermark (as it stood before the batch)
    // when more than 300 s before it. Raises the watermark.
    std::int64_t admitTimestamp(std::int64_t ts, std::int64_t deviceKey,
                                std::map<std::int64_t, std::int64_t>& batchWatermarks, std::int64_t now);
    // The id of the text in `strings`, adding it once.
    std::int64_t internString(const std::string& text);
    // A charge that gained at least 3 points and then stops writes a charge cycle.
    void trackChargeCycle(std::int64_t deviceKey, std::int32_t part, std::int32_t level, std::int32_t chargeState,
                          BatteryObservationQuality quality, std::int64_t at);
    // The body of the deletion transaction.
    void deleteRows(const std::vector<std::int64_t>& deviceKeys);

    // ---- Roll-ups and pruning (steps on the queue; each throws SQLiteError) ----

    // Rolls up every device's due hours, at most kHourBudget per run over all
    // devices, each in its own transaction with the device's watermark (the
    // first hour not rolled up). The running hour never is.
    static constexpr int kHourBudget = 2000;
    // The meta key of the device's hour watermark.
    static std::string hourWatermarkKey(std::int64_t deviceKey);
    void rollUpHours();
    // One run of rollUpHours taken a step at a time, so that other work may
    // run on the queue between two hours.
    struct HourRollup {
        std::vector<std::int64_t> deviceKeys;
        std::int64_t current = 0; // the running hour
        std::size_t nextDevice = 0;
        int hoursRolledUp = 0;
    };
    HourRollup beginHourRollup();
    // Rolls up the next due hour; false once the run has none left. Each
    // step reads the watermark again, as work between steps may move it.
    bool rollUpNextHour(HourRollup& progress);
    // The earliest raw row time of the device at or after `since`.
    std::optional<std::int64_t> earliestActivity(std::int64_t deviceKey, std::int64_t since);
    // Replaces the device's rollup_hour and rollup_hour_part rows of the hour
    // (events of [hour, hour + 3600) count; the caller holds the transaction).
    void rollUpHour(std::int64_t deviceKey, std::int64_t hour);
    // The parts' aggregates over the observations of [start, end).
    std::vector<BatteryPartAggregate> hourBatteryParts(std::int64_t deviceKey, std::int64_t start, std::int64_t end);
    // The device's observations from `from` to `to` (both included), by time.
    std::vector<BatteryPartAggregate::Row> batteryRows(std::int64_t deviceKey, std::int64_t from, std::int64_t to);
    // Rolls up the local days that every device's hours have passed and that
    // lie before today, each in its own transaction; writes "rollup_day_last".
    void rollUpDays();
    // Replaces the day's rollup_day, rollup_day_part and battery_health_day
    // rows from the hour rows (the caller holds the transaction).
    void rollUpDay(std::int64_t start, std::int64_t end);

    // A finished session as read for the full-drain estimate.
    struct SessionDrain {
        std::int64_t duration = 0;
        std::int64_t drained = 0;
    };
    // Writes the day's battery_health_day row of each device that reported a
    // capacity that day or has a full-drain estimate.
    void rollUpBatteryHealthDay(std::int64_t start, std::int64_t end);
    // The median (upper middle) full-drain minutes of the device's sessions
    // that ended in [start, end) lasting at least 600 s and draining at least 5 points.
    std::optional<std::int64_t> estimateFullDrainMinutes(std::int64_t deviceKey, std::int64_t start, std::int64_t end);

    // ---- Question bodies (steps on the queue; each throws SQLiteError) ----

    // Per bucket start, one sample per battery part 0 to 3 (ascending) of the
    // keys' observations in [start, end).
    std::map<std::int64_t, std::vector<StatsTimelinePartSample>> timelineBatterySamples(
        std::span<const std::int64_t> deviceKeys, std::int64_t start, std::int64_t end, std::int64_t bucketSeconds);
    DeviceUsageSummary rangeSummary(std::span<const std::int64_t> deviceKeys, std::int64_t start, std::int64_t end);
    // Days before dayWatermark from rollup_day, hours from it to the key's
    // tail start from rollup_hour, the raw tail from there to now.
    DeviceUsageSummary allTimeTotals(std::span<const std::int64_t> deviceKeys, std::int64_t dayWatermark,
                                     std::int64_t now);
    // The part with the largest positive drain over the keys' sessions.
    std::optional<WexFoundation::Battery::Position> allTimeFastestDrainingPart(
        std::span<const std::int64_t> deviceKeys);
    // The host with the most seconds of host_affinity, as three bytes.
    std::optional<WexBase::Data> allTimeMostUsedHost(std::span<const std::int64_t> deviceKeys);
    std::vector<SessionRecord> sessionRecords(std::span<const std::int64_t> deviceKeys, std::int64_t start,
                                              std::int64_t end);
    std::vector<BatteryHealthPoint> batteryHealthPoints(std::span<const std::int64_t> deviceKeys);

    // Prunes when "last_prune" is missing, 7 days old or in the future, then
    // frees up to 200 pages.
    void pruneIfDue();
    // Inside the caller's transaction: carries each signal's value at the
    // cutoff forward to it, deletes raw rows before the cutoff, closed
    // sessions and charge cycles older than a year and hour roll-ups older
    // than 400 days, and records "last_prune". The cutoff is now − 90 days,
    // held back to the lowest hour watermark of the devices with raw rows
    // before it.
    void pruneExpiredData(std::int64_t now);
    // The raw-row cutoff pruneExpiredData uses.
    std::int64_t pruneCutoff(std::int64_t now);

    // The open sequence, shared by construction and recovery; throws
    // SQLiteError, or StatsStoreNewerSchemaError before writing anything.
    static std::shared_ptr<SQLiteConnection> openDatabase(const std::filesystem::path& databaseURL,
                                                          std::chrono::milliseconds busyTimeout);
    // Renames the database and its "-wal" and "-shm" files to
    // "<file>-corrupt-<yyyy-mm-dd of now, UTC>", or with "-2", "-3" ... after
    // that when an earlier copy holds the name (all three files of one move
    // share the suffix); throws std::filesystem::filesystem_error when a
    // rename fails.
    static void moveDatabaseAside(const std::filesystem::path& databaseURL, WexBase::Date now);
    // Creates the schema when the user version is not positive.
    static void migrateSchema(SQLiteConnection& connection);
    // Throws SQLiteError (SQLITE_CORRUPT) when a table or column of the
    // schema is missing: such a file is handled as a corrupt one.
    static void checkSchema(SQLiteConnection& connection);
    // Rewrites the 21 signal rows; runs inside the caller's transaction.
    static void seedSignals(SQLiteConnection& connection);

    // What the store keeps in memory, for tests.
    struct MemoryState {
        std::map<std::string, std::int64_t> keyCache;
        std::map<std::int64_t, std::int64_t> ingestWatermarks;
        std::map<std::int64_t, std::int64_t> openSessions;
        std::size_t chargeStateCount = 0;
        bool hasConnection = false;
        std::map<ChargeStateKey, ChargeCycleState> chargeStates;
        SessionTracker sessionTracker;
        bool didRecoverOrphanedSessions = false;
    };
    MemoryState memoryStateForTesting() const;
    // Runs body on the store's queue with its connection (null when none).
    void withConnectionForTesting(const std::function<void(SQLiteConnection*)>& body) const;

private:
    struct Merge;
    // The in-memory state a write transaction may change, put back when it rolls back.
    struct TransactionMemory {
        SessionTracker sessionTracker;
        std::map<std::int64_t, std::int64_t> openSessions;
        std::map<std::int64_t, std::int64_t> ingestWatermarks;
        std::map<ChargeStateKey, ChargeCycleState> chargeStates;
    };

    StatsStore(std::filesystem::path databaseURL, std::shared_ptr<StatsDeviceIdentityResolving> identityResolver,
               Configuration configuration);

    // The canonical identifier and the alias set of an identifier.
    std::pair<std::string, std::set<std::string>> resolveAliases(const std::string& identifier) const;
    // The connection, opening the database again when a recovery left none.
    SQLiteConnection& requireConnection();
    void recover();
    void forgetMemoryState();
    std::int64_t upsertDevice(const ObservationBatch::DeviceRecord& record, const std::string& canonicalID,
                              const std::set<std::string>& aliases, std::int64_t seenAt, std::vector<Merge>& merges);
    void mergeDevice(std::int64_t from, std::int64_t into, std::vector<Merge>& merges);
    void applyMerge(const Merge& merge);
    // Runs work in a "BEGIN IMMEDIATE" transaction; on any error the
    // in-memory state is put back to `saved` (taken before the state was
    // changed), then the corruption rule applies when asked, and the error is
    // rethrown.
    enum class CorruptionRule { apply, skip };
    void writeTransaction(const std::function<void()>& work, CorruptionRule rule, TransactionMemory saved);
    TransactionMemory saveTransactionMemory() const;
    void restoreTransactionMemory(TransactionMemory saved);
    // Every device_key of the device table, in row order.
    std::vector<std::int64_t> deviceRowKeys();
    // The first two steps of every question: orphaned sessions closed once,
    // then the device's keys; errors of both pass unchanged.
    std::vector<std::int64_t> questionKeys(const std::string& identifier);
    // The instant's statistics seconds; throws WexBase::Error for an instant that has none.
    static std::int64_t questionSeconds(WexBase::Date date);
    // Runs a question's body (on the queue): a corruption error recovers the
    // database and is rethrown as it was.
    void withCorruptionRecovery(const std::function<void()>& body);
    // Runs one maintenance step on the queue; a failure is logged (a
    // corruption recovers) and returns false, so the pass skips the rest.
    bool maintenanceStep(const std::function<void()>& step);
    // The store's now as a statistics timestamp; throws when the clock gives none.
    std::int64_t nowTimestamp() const;
    // The "StatsStore" logger.
    static const WexFoundation::DiskLog& logger();
    // The error's own description.
    static std::string describe(const std::exception& error);

    const std::filesystem::path databaseURL_;
    const Configuration configuration_;
    const std::shared_ptr<StatsDeviceIdentityResolving> identityResolver_;
    const platform::dispatch::DispatchQueue queue_;
    // Held for a whole maintenance pass, off the queue.
    WexBase::UnfairLock maintenanceLock_;

    // Everything below is touched only on queue_.
    std::shared_ptr<SQLiteConnection> connection_;
    SessionTracker sessionTracker_;
    std::map<std::int64_t, std::int64_t> openSessions_;
    std::map<std::string, std::int64_t> keyCache_;
    std::map<ChargeStateKey, ChargeCycleState> chargeStates_;
    std::map<std::int64_t, std::int64_t> ingestWatermarks_;
    bool didRecoverOrphanedSessions_ = false;
};

} // namespace WexStats
