#include "stats/Store/StatsStore.hpp"

#include "stats/Records/StatsTimestamp.hpp"
#include "stats/SQLite/SQLiteConnection.hpp"
#include "stats/SQLite/SQLiteError.hpp"
#include "stats/StatsLog.hpp"

#include "platform/paths/Paths.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"

#include <sqlite3.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <system_error>

namespace WexStats {

namespace fs = std::filesystem;

struct StatsStore::Merge {
    std::int64_t from;
    std::int64_t into;
    // The survivor's ingest watermark once this merge is applied.
    std::int64_t watermark;
};

const WexFoundation::DiskLog& StatsStore::logger() {
    static const WexFoundation::DiskLog log = wexStatsLog().prefixed("StatsStore");
    return log;
}

std::string StatsStore::hourWatermarkKey(std::int64_t deviceKey) {
    return "rollup_hour_watermark_" + std::to_string(deviceKey);
}

std::string StatsStore::describe(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const WexBase::Error*>(&error)) return ours->errorDescription();
    return error.what();
}

namespace {

constexpr const char* kSettings = "PRAGMA auto_vacuum = INCREMENTAL;\n"
                                  "PRAGMA journal_mode = WAL;\n"
                                  "PRAGMA synchronous = NORMAL;\n"
                                  "PRAGMA wal_autocheckpoint = 1000;\n"
                                  "PRAGMA foreign_keys = ON;";

// Raw rows move to the surviving key; a moved row replaces a colliding one.
constexpr const char* kMoveRows[] = {
    "UPDATE OR REPLACE battery_obs SET device_key = ? WHERE device_key = ?",
    "UPDATE OR REPLACE event SET device_key = ? WHERE device_key = ?",
    "UPDATE session SET device_key = ? WHERE device_key = ?",
    "UPDATE OR REPLACE charge_cycle SET device_key = ? WHERE device_key = ?",
};

// Roll-up rows fold into the surviving key's rows, then the old rows go.
// Every text is fixed here: no table name is ever built from a value.
struct FoldTable {
    const char* fold;
    const char* remove;
};

constexpr FoldTable kFoldTables[] = {
    {"INSERT INTO rollup_hour (device_key, hour, connected_s, listening_s, call_s, in_ear_l_s, in_ear_r_s, anc_s, "
     "transparency_s, adaptive_s, lid_opens, disconnects) "
     "SELECT ?, hour, connected_s, listening_s, call_s, in_ear_l_s, in_ear_r_s, anc_s, transparency_s, adaptive_s, "
     "lid_opens, disconnects FROM rollup_hour WHERE device_key = ? "
     "ON CONFLICT (device_key, hour) DO UPDATE SET connected_s = connected_s + excluded.connected_s, "
     "listening_s = listening_s + excluded.listening_s, call_s = call_s + excluded.call_s, "
     "in_ear_l_s = in_ear_l_s + excluded.in_ear_l_s, in_ear_r_s = in_ear_r_s + excluded.in_ear_r_s, "
     "anc_s = anc_s + excluded.anc_s, transparency_s = transparency_s + excluded.transparency_s, "
     "adaptive_s = adaptive_s + excluded.adaptive_s, lid_opens = lid_opens + excluded.lid_opens, "
     "disconnects = disconnects + excluded.disconnects",
     "DELETE FROM rollup_hour WHERE device_key = ?"},
    {"INSERT INTO rollup_day (device_key, day, connected_s, listening_s, call_s, in_ear_l_s, in_ear_r_s, anc_s, "
     "transparency_s, adaptive_s, lid_opens, disconnects) "
     "SELECT ?, day, connected_s, listening_s, call_s, in_ear_l_s, in_ear_r_s, anc_s, transparency_s, adaptive_s, "
     "lid_opens, disconnects FROM rollup_day WHERE device_key = ? "
     "ON CONFLICT (device_key, day) DO UPDATE SET connected_s = connected_s + excluded.connected_s, "
     "listening_s = listening_s + excluded.listening_s, call_s = call_s + excluded.call_s, "
     "in_ear_l_s = in_ear_l_s + excluded.in_ear_l_s, in_ear_r_s = in_ear_r_s + excluded.in_ear_r_s, "
     "anc_s = anc_s + excluded.anc_s, transparency_s = transparency_s + excluded.transparency_s, "
     "adaptive_s = adaptive_s + excluded.adaptive_s, lid_opens = lid_opens + excluded.lid_opens, "
     "disconnects = disconnects + excluded.disconnects",
     "DELETE FROM rollup_day WHERE device_key = ?"},
    {"INSERT INTO rollup_hour_part (device_key, part, hour, level_min, level_max, level_first, level_last, "
     "charging_s, drained_pct, charged_pct, sample_count) "
     "SELECT ?, part, hour, level_min, level_max, level_first, level_last, charging_s, drained_pct, charged_pct, "
     "sample_count FROM rollup_hour_part WHERE device_key = ? "
     "ON CONFLICT (device_key, part, hour) DO UPDATE SET level_min = min(level_min, excluded.level_min), "
     "level_max = max(level_max, excluded.level_max), charging_s = charging_s + excluded.charging_s, "
     "drained_pct = drained_pct + excluded.drained_pct, charged_pct = charged_pct + excluded.charged_pct, "
     "sample_count = sample_count + excluded.sample_count",
     "DELETE FROM rollup_hour_part WHERE device_key = ?"},
    {"INSERT INTO rollup_day_part (device_key, part, day, level_min, level_max, level_first, level_last, "
     "charging_s, drained_pct, charged_pct, sample_count) "
     "SELECT ?, part, day, level_min, level_max, level_first, level_last, charging_s, drained_pct, charged_pct, "
     "sample_count FROM rollup_day_part WHERE device_key = ? "
     "ON CONFLICT (device_key, part, day) DO UPDATE SET level_min = min(level_min, excluded.level_min), "
     "level_max = max(level_max, excluded.level_max), charging_s = charging_s + excluded.charging_s, "
     "drained_pct = drained_pct + excluded.drained_pct, charged_pct = charged_pct + excluded.charged_pct, "
     "sample_count = sample_count + excluded.sample_count",
     "DELETE FROM rollup_day_part WHERE device_key = ?"},
    // The moved row's capacities win when it has them; the minimum ignores NULL.
    {"INSERT INTO battery_health_day (device_key, day, max_capacity, design_capacity, current_capacity_min, "
     "est_full_drain_minutes) "
     "SELECT ?, day, max_capacity, design_capacity, current_capacity_min, est_full_drain_minutes "
     "FROM battery_health_day WHERE device_key = ? "
     "ON CONFLICT (device_key, day) DO UPDATE SET max_capacity = coalesce(excluded.max_capacity, max_capacity), "
     "design_capacity = coalesce(excluded.design_capacity, design_capacity), "
     "current_capacity_min = coalesce(min(current_capacity_min, excluded.current_capacity_min), "
     "current_capacity_min, excluded.current_capacity_min), "
     "est_full_drain_minutes = coalesce(excluded.est_full_drain_minutes, est_full_drain_minutes)",
     "DELETE FROM battery_health_day WHERE device_key = ?"},
    {"INSERT INTO host_affinity (device_key, host_lsb, seconds, sessions) "
     "SELECT ?, host_lsb, seconds, sessions FROM host_affinity WHERE device_key = ? "
     "ON CONFLICT (device_key, host_lsb) DO UPDATE SET seconds = seconds + excluded.seconds, "
     "sessions = sessions + excluded.sessions",
     "DELETE FROM host_affinity WHERE device_key = ?"},
    {"INSERT INTO alltime (device_key, session_count, connected_s, charge_cycles) "
     "SELECT ?, session_count, connected_s, charge_cycles FROM alltime WHERE device_key = ? "
     "ON CONFLICT (device_key) DO UPDATE SET session_count = session_count + excluded.session_count, "
     "connected_s = connected_s + excluded.connected_s, charge_cycles = charge_cycles + excluded.charge_cycles",
     "DELETE FROM alltime WHERE device_key = ?"},
};


// "SELECT DISTINCT device_key FROM device_alias WHERE alias IN (?,?,?)", one marker per alias.
std::string aliasQuery(std::size_t count, bool ordered) {
    std::string sql = "SELECT DISTINCT device_key FROM device_alias WHERE alias IN (";
    for (std::size_t i = 0; i < count; ++i) sql += i == 0 ? "?" : ",?";
    sql += ")";
    if (ordered) sql += " ORDER BY device_key";
    return sql;
}

std::vector<std::int64_t> aliasKeys(SQLiteConnection& connection, const std::set<std::string>& aliases, bool ordered) {
    const std::vector<SQLiteValue> values(aliases.begin(), aliases.end());
    const auto statement = connection.prepare(aliasQuery(aliases.size(), ordered));
    const SQLiteStatement::ResetOnExit resetting(*statement);
    statement->bind(values);
    std::vector<std::int64_t> keys;
    while (statement->step()) keys.push_back(statement->columnInt64(0));
    return keys;
}

// "yyyy-mm-dd" of the date in UTC.
std::string utcDay(WexBase::Date date) {
    const std::time_t seconds = static_cast<std::time_t>(statsTimestamp(date).value_or(0));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

[[noreturn]] void throwCannotOpen(const std::string& what) { throw SQLiteError(SQLITE_CANTOPEN, what); }

// The folder 0700 and the database file 0600, before SQLite opens it: SQLite
// gives the "-wal" and "-shm" files the database file's mode.
void preparePrivateFile(const fs::path& databaseURL) {
    std::string error;
    if (!platform::paths::ensureDirectory(databaseURL.parent_path(), &error)) {
        throwCannotOpen("Cannot create the database folder: " + error);
    }
    try {
        const auto file = platform::posix::FileDescriptor::open(databaseURL, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        try {
            file.setMode(0600); // whatever the file creation mask left out
        } catch (const platform::posix::PosixError&) {
        }
    } catch (const platform::posix::PosixError& failure) {
        if (failure.code() != EEXIST) {
            throwCannotOpen(std::string("Cannot create the database file: ") + std::strerror(failure.code()));
        }
    }
}

} // namespace

StatsStore::StatsStore(fs::path databaseURL, std::shared_ptr<StatsDeviceIdentityResolving> identityResolver,
                       Configuration configuration)
    : databaseURL_(std::move(databaseURL)),
      configuration_(std::move(configuration)),
      identityResolver_(std::move(identityResolver)),
      queue_(configuration_.queue ? *configuration_.queue
                                  : platform::dispatch::DispatchQueue(
                                        "StatsStore", platform::dispatch::QueueOptions{
                                                          .qualityOfService = platform::dispatch::QualityOfService::utility})),
      sessionTracker_{.configuration = configuration_.sessionConfiguration} {}

StatsStore::~StatsStore() = default;

std::unique_ptr<StatsStore> StatsStore::open(fs::path databaseURL,
                                             std::shared_ptr<StatsDeviceIdentityResolving> identityResolver,
                                             Configuration configuration) {
    std::unique_ptr<StatsStore> store(
        new StatsStore(std::move(databaseURL), std::move(identityResolver), std::move(configuration)));
    const auto busyTimeout = store->configuration_.busyTimeout;
    try {
        store->connection_ = openDatabase(store->databaseURL_, busyTimeout);
    } catch (const StatsStoreNewerSchemaError& error) {
        logger().errorLog(error.errorDescription() + "; leaving it unchanged and recording no statistics");
    } catch (const SQLiteError& error) {
        // Only a damaged file moves aside. A lock held by another process
        // says nothing about the file: it stays, and a later operation opens it.
        if (error.isBusy()) {
            logger().errorLog("Failed to open stats database, leaving it unchanged: " + error.errorDescription());
            return store;
        }
        if (!error.isCorruption()) throw;
        logger().errorLog("Failed to open stats database, moving it aside and starting fresh: " +
                            error.errorDescription());
        try {
            moveDatabaseAside(store->databaseURL_, store->configuration_.now());
        } catch (const std::exception&) {
            // A file that could not move stays; the open below finds it again.
        }
        store->connection_ = openDatabase(store->databaseURL_, busyTimeout);
    }
    return store;
}

std::shared_ptr<SQLiteConnection> StatsStore::openDatabase(const fs::path& databaseURL,
                                                          std::chrono::milliseconds busyTimeout) {
    preparePrivateFile(databaseURL);
    auto connection = std::make_shared<SQLiteConnection>(databaseURL.string(), static_cast<std::int32_t>(busyTimeout.count()));
    // Read before anything is written (the settings below may change the
    // file): a newer program's database must stay exactly as it is.
    const std::int64_t version = connection->queryInt64("PRAGMA user_version").value_or(0);
    if (version > kSchemaVersion) {
        throw StatsStoreNewerSchemaError("The statistics database " + databaseURL.string() + " has schema version " +
                                         std::to_string(version) + ", newer than this program's " +
                                         std::to_string(kSchemaVersion));
    }
    connection->execute(kSettings);
    if (!connection->quickCheck()) throw SQLiteError(SQLITE_CORRUPT, "Database failed integrity check");
    migrateSchema(*connection);
    checkSchema(*connection);
    withTransaction(*connection, [&] { seedSignals(*connection); });
    return connection;
}

void StatsStore::moveDatabaseAside(const fs::path& databaseURL, WexBase::Date now) {
    const fs::path folder = databaseURL.parent_path();
    const std::string name = databaseURL.filename().string();
    const std::string files[] = {name, name + "-wal", name + "-shm"};
    std::error_code ignored;
    // No earlier copy is replaced: a later move that day takes the next number.
    const std::string day = "-corrupt-" + utcDay(now);
    std::string suffix = day;
    const auto taken = [&] {
        return std::any_of(std::begin(files), std::end(files), [&](const std::string& file) {
            return fs::exists(fs::symlink_status(folder / (file + suffix), ignored));
        });
    };
    for (int number = 2; taken(); ++number) suffix = day + "-" + std::to_string(number);
    for (const std::string& file : files) {
        const fs::path source = folder / file;
        if (!fs::exists(fs::symlink_status(source, ignored))) continue;
        const fs::path target = folder / (file + suffix);
        fs::rename(source, target);
        if (fs::is_regular_file(fs::symlink_status(target, ignored))) {
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ignored);
        }
    }
}

void StatsStore::recoverFromCorruption() {
    queue_.sync([this] { recover(); });
}

void StatsStore::recover() {
    logger().errorLog("Recovering from database corruption");
    // Closed before the files move: SQLite removes a WAL and shared-memory
    // file by name when its last connection closes, and after the move those
    // names belong to the new database.
    connection_.reset();
    forgetMemoryState();
    try {
        moveDatabaseAside(databaseURL_, configuration_.now());
    } catch (const std::exception&) {
        // A file that could not move stays; the open below uses it again.
    }
    try {
        connection_ = openDatabase(databaseURL_, configuration_.busyTimeout);
    } catch (const WexBase::Error& error) {
        logger().errorLog("Corruption recovery failed: " + error.errorDescription());
    }
}

void StatsStore::forgetMemoryState() {
    openSessions_.clear();
    keyCache_.clear();
    chargeStates_.clear();
    ingestWatermarks_.clear();
    sessionTracker_ = SessionTracker{.configuration = configuration_.sessionConfiguration};
}

SQLiteConnection& StatsStore::requireConnection() {
    if (!connection_) {
        try {
            connection_ = openDatabase(databaseURL_, configuration_.busyTimeout);
        } catch (const WexBase::Error& error) {
            throw StatsStoreUnavailableError("The statistics database is not open: " + error.errorDescription());
        }
    }
    return *connection_;
}

std::pair<std::string, std::set<std::string>> StatsStore::resolveAliases(const std::string& identifier) const {
    if (identityResolver_) {
        if (auto identity = identityResolver_->resolveIdentity(identifier)) {
            std::set<std::string> aliases = std::move(identity->identifiers);
            aliases.insert(identifier);
            aliases.insert(identity->canonicalID);
            return {std::move(identity->canonicalID), std::move(aliases)};
        }
    }
    return {identifier, {identifier}};
}

std::int64_t StatsStore::deviceKey(const ObservationBatch::DeviceRecord& record, std::int64_t seenAt) {
    const auto cached = queue_.sync([&]() -> std::optional<std::int64_t> {
        const auto found = keyCache_.find(record.id);
        return found == keyCache_.end() ? std::nullopt : std::optional(found->second);
    });
    if (cached) return *cached;

    // The resolver may block: it runs before the queue is entered and before any transaction.
    const auto resolved = resolveAliases(record.id);
    const std::string& canonicalID = resolved.first;
    const std::set<std::string>& aliases = resolved.second;
    return queue_.sync([&] {
        SQLiteConnection& connection = requireConnection();
        std::vector<Merge> merges;
        std::int64_t key = 0;
        try {
            withTransaction(connection, [&] { key = upsertDevice(record, canonicalID, aliases, seenAt, merges); });
        } catch (const SQLiteError& error) {
            if (error.isCorruption()) recover();
            throw;
        }
        // Only a committed merge changes what the store remembers.
        for (const Merge& merge : merges) applyMerge(merge);
        keyCache_[record.id] = key;
        return key;
    });
}

std::vector<std::int64_t> StatsStore::deviceKeys(const std::string& identifier) {
    const auto aliases = resolveAliases(identifier).second;
    return queue_.sync([&] { return aliasKeys(requireConnection(), aliases, false); });
}

std::int64_t StatsStore::upsertDevice(const ObservationBatch::DeviceRecord& record, const std::string& canonicalID,
                                      const std::set<std::string>& aliases, std::int64_t seenAt,
                                      std::vector<Merge>& merges) {
    SQLiteConnection& connection = *connection_;
    const std::vector<std::int64_t> keys = aliasKeys(connection, aliases, true);
    std::int64_t key = 0;
    if (!keys.empty()) {
        key = keys.front();
        for (auto other = keys.begin() + 1; other != keys.end(); ++other) mergeDevice(*other, key, merges);
        connection.run("UPDATE device SET name = ?, model = ?, last_seen = ? WHERE device_key = ?",
                       {record.name, record.model, seenAt, key});
    } else {
        connection.run("INSERT INTO device (canonical_id, kind, model, name, first_seen, last_seen) "
                       "VALUES (?, ?, ?, ?, ?, ?)",
                       {canonicalID, record.kind, record.model, record.name, seenAt, seenAt});
        key = connection.lastInsertRowID();
    }
    for (const std::string& alias : aliases) {
        connection.run("INSERT OR REPLACE INTO device_alias (alias, device_key) VALUES (?, ?)", {alias, key});
    }
    return key;
}

void StatsStore::mergeDevice(std::int64_t from, std::int64_t into, std::vector<Merge>& merges) {
    logger().log("Merging device " + std::to_string(from) + " into " + std::to_string(into));
    SQLiteConnection& connection = *connection_;
    const auto watermark = [&](std::int64_t key) {
        return connection.queryInt64("SELECT value FROM meta WHERE key = ?", {hourWatermarkKey(key)}).value_or(0);
    };
    const std::int64_t intoWatermark = watermark(into);
    const std::int64_t fromWatermark = watermark(from);

    for (const char* sql : kMoveRows) connection.run(sql, {into, from});
    for (const FoldTable& table : kFoldTables) {
        connection.run(table.fold, {into, from});
        connection.run(table.remove, {from});
    }
    connection.run("UPDATE OR REPLACE device_alias SET device_key = ? WHERE device_key = ?", {into, from});
    connection.run("DELETE FROM device WHERE device_key = ?", {from});
    // An absent watermark counts as 0, so the survivor starts its hourly roll-up over unless both had one.
    connection.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)",
                   {hourWatermarkKey(into), std::min(intoWatermark, fromWatermark)});
    connection.run("DELETE FROM meta WHERE key = ?", {hourWatermarkKey(from)});

    // The survivor's ingest watermark after this merge (and the earlier ones of this transaction).
    const auto memoryWatermark = [&](std::int64_t key) {
        const auto found = ingestWatermarks_.find(key);
        return found == ingestWatermarks_.end() ? 0 : found->second;
    };
    std::int64_t survivorWatermark = memoryWatermark(into);
    for (const Merge& earlier : merges) {
        if (earlier.into == into) survivorWatermark = std::max(survivorWatermark, earlier.watermark);
    }
    survivorWatermark = std::max(survivorWatermark, memoryWatermark(from));
    // The merged key's open session (its row belongs to the survivor now)
    // ends at that watermark, inside this transaction.
    if (const auto open = openSessions_.find(from); open != openSessions_.end()) {
        closeSession(open->second, into, survivorWatermark, SessionTracker::EndReason::unknown, 0);
    }
    merges.push_back(Merge{from, into, survivorWatermark});
}

void StatsStore::applyMerge(const Merge& merge) {
    std::erase_if(keyCache_, [&](const auto& entry) { return entry.second == merge.from; });
    std::int64_t fromWatermark = 0;
    if (const auto found = ingestWatermarks_.find(merge.from); found != ingestWatermarks_.end()) {
        fromWatermark = found->second;
        ingestWatermarks_.erase(found);
    }
    std::int64_t& intoWatermark = ingestWatermarks_[merge.into];
    intoWatermark = std::max(intoWatermark, fromWatermark);
    std::erase_if(chargeStates_, [&](const auto& entry) { return entry.first.deviceKey == merge.from; });
    // Its session was closed inside the transaction. Keys are row ids that a
    // new device may receive again: it must not inherit this tracker state.
    openSessions_.erase(merge.from);
    sessionTracker_.states.erase(merge.from);
}

StatsStore::MemoryState StatsStore::memoryStateForTesting() const {
    return queue_.sync([this] {
        return MemoryState{.keyCache = keyCache_,
                           .ingestWatermarks = ingestWatermarks_,
                           .openSessions = openSessions_,
                           .chargeStateCount = chargeStates_.size(),
                           .hasConnection = connection_ != nullptr,
                           .chargeStates = chargeStates_,
                           .sessionTracker = sessionTracker_,
                           .didRecoverOrphanedSessions = didRecoverOrphanedSessions_};
    });
}

void StatsStore::withConnectionForTesting(const std::function<void(SQLiteConnection*)>& body) const {
    queue_.sync([&] { body(connection_.get()); });
}

StatsStore::TransactionMemory StatsStore::saveTransactionMemory() const {
    return TransactionMemory{.sessionTracker = sessionTracker_,
                             .openSessions = openSessions_,
                             .ingestWatermarks = ingestWatermarks_,
                             .chargeStates = chargeStates_};
}

void StatsStore::restoreTransactionMemory(TransactionMemory saved) {
    sessionTracker_ = std::move(saved.sessionTracker);
    openSessions_ = std::move(saved.openSessions);
    ingestWatermarks_ = std::move(saved.ingestWatermarks);
    chargeStates_ = std::move(saved.chargeStates);
}

void StatsStore::writeTransaction(const std::function<void()>& work, CorruptionRule rule, TransactionMemory saved) {
    SQLiteConnection& connection = requireConnection();
    try {
        withTransaction(connection, work);
    } catch (const SQLiteError& error) {
        restoreTransactionMemory(std::move(saved));
        if (rule == CorruptionRule::apply && error.isCorruption()) recover();
        throw;
    } catch (...) {
        restoreTransactionMemory(std::move(saved));
        throw;
    }
}

std::int64_t StatsStore::nowTimestamp() const {
    const auto now = statsTimestamp(configuration_.now());
    if (!now) throw WexBase::Error("The store's clock gives no valid time");
    return *now;
}

} // namespace WexStats
