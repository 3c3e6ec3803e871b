#include "StoreTestSupport.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "testing/LogLines.hpp"
#include "testing/SpawnedChild.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <thread>

using namespace WexStats;
using StatsTesting::StoreTest;
namespace fs = std::filesystem;

namespace {

using StoreOpening = StoreTest;

constexpr const char* kSuffix = "-corrupt-2025-12-15";

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// The files of the library folder that a move aside made.
std::vector<std::string> movedAside(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find("-corrupt-") != std::string::npos) names.push_back(name);
    }
    return names;
}

// Another process holding the database's write lock until it is killed.
class LockingProcess {
public:
    explicit LockingProcess(const fs::path& database) {
        child_ = WexTesting::spawnWithOutput({"/usr/bin/python3", "-c",
                                              "import sqlite3, sys, time\n"
                                              "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                              "c.execute('BEGIN IMMEDIATE')\n"
                                              "print('locked', flush=True)\n"
                                              "time.sleep(600)\n",
                                              database.string()});
    }
    ~LockingProcess() { release(); }

    bool holdsLock() const {
        return child_.pid > 0 && WexTesting::readOutput(child_.output, std::chrono::seconds(20), true) == "locked";
    }
    void release() {
        if (child_.pid <= 0) return;
        ::kill(child_.pid, SIGKILL);
        WexTesting::waitForExit(child_.pid, std::chrono::seconds(10));
        ::close(child_.output);
        child_.pid = -1;
    }

private:
    WexTesting::SpawnedChild child_;
};

} // namespace

TEST_F(StoreOpening, BrokenFilesAreMovedAsideAndReplacedByAFreshDatabase) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"not SQLite", [](const fs::path& path) { std::ofstream(path, std::ios::trunc) << std::string(8192, 'x'); }},
        {"pages overwritten",
         [](const fs::path& path) {
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(0, std::ios::end);
             const auto size = static_cast<std::size_t>(file.tellp());
             ASSERT_GT(size, 8192u);
             file.seekp(4096);
             const std::string garbage(size - 4096, '\x5A');
             file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(library());
        openStore()->deviceKey(record("A"), 100);
        c.damage(databaseURL());
        const std::string damaged = contents(databaseURL());

        const auto store = openStore();
        EXPECT_EQ(contents(databaseURL().string() + kSuffix), damaged);
        EXPECT_EQ(store->deviceKeys("A"), std::vector<std::int64_t>{});
        EXPECT_EQ(value(*raw(), "PRAGMA user_version"), 1);
    }
}

TEST_F(StoreOpening, MovingAsideTwiceOnOneDayKeepsEveryCopy) {
    fs::create_directories(library());
    const auto day = WexBase::Date::fromUnixTime(1765800000);
    std::ofstream(databaseURL()) << "first";
    std::ofstream(databaseURL().string() + "-wal") << "first wal";
    StatsStore::moveDatabaseAside(databaseURL(), day);
    std::ofstream(databaseURL()) << "second";
    StatsStore::moveDatabaseAside(databaseURL(), day.addingTimeInterval(3600));
    std::ofstream(databaseURL()) << "third";
    std::ofstream(databaseURL().string() + "-shm") << "third shm";
    StatsStore::moveDatabaseAside(databaseURL(), day.addingTimeInterval(7200));
    EXPECT_EQ(contents(databaseURL().string() + kSuffix), "first");
    EXPECT_EQ(contents(databaseURL().string() + "-wal" + kSuffix), "first wal");
    EXPECT_EQ(contents(databaseURL().string() + kSuffix + "-2"), "second");
    // The files of one move share their suffix.
    EXPECT_EQ(contents(databaseURL().string() + kSuffix + "-3"), "third");
    EXPECT_EQ(contents(databaseURL().string() + "-shm" + kSuffix + "-3"), "third shm");
    EXPECT_FALSE(fs::exists(databaseURL()));
    EXPECT_FALSE(fs::exists(databaseURL().string() + "-wal" + kSuffix + "-2"));
    // Another UTC day gets its own copies.
    std::ofstream(databaseURL()) << "fourth";
    StatsStore::moveDatabaseAside(databaseURL(), day.addingTimeInterval(86400));
    EXPECT_EQ(contents(databaseURL().string() + "-corrupt-2025-12-16"), "fourth");
}

// Two broken databases on one day: the store keeps both copies.
TEST_F(StoreOpening, ASecondBrokenDatabaseThatDayDoesNotReplaceTheFirstCopy) {
    std::vector<std::string> damaged;
    for (const char filler : {'x', 'y'}) {
        openStore()->deviceKey(record("A"), 100);
        std::ofstream(databaseURL(), std::ios::trunc) << std::string(8192, filler);
        damaged.push_back(contents(databaseURL()));
        openStore()->deviceKey(record("B"), 100);
    }
    EXPECT_EQ(contents(databaseURL().string() + kSuffix), damaged[0]);
    EXPECT_EQ(contents(databaseURL().string() + kSuffix + "-2"), damaged[1]);
}

// A file whose schema lacks a table or a column passed the quick check and
// then failed every operation with SQLite error 1: it is handled as a corrupt one.
TEST_F(StoreOpening, ADatabaseMissingPartOfTheSchemaIsMovedAsideAndReplaced) {
    const std::pair<const char*, const char*> cases[] = {
        {"missing table", "DROP TABLE alltime"},
        {"missing column",
         "DROP TABLE host_affinity; CREATE TABLE host_affinity (device_key INTEGER, host_lsb INTEGER)"},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(library());
        openStore()->deviceKey(record("A"), 100);
        raw()->execute(damage);

        const auto store = openStore();
        EXPECT_TRUE(fs::exists(databaseURL().string() + kSuffix));
        EXPECT_EQ(store->deviceKeys("A"), std::vector<std::int64_t>{});
        EXPECT_EQ(store->deviceKey(record("B"), 100), 1);
        EXPECT_EQ(value(*raw(), "SELECT count(*) FROM sqlite_schema WHERE name IN ('alltime', 'host_affinity')"), 2);
        EXPECT_EQ(value(*raw(), "SELECT count(*) FROM pragma_table_info('host_affinity')"), 4);
    }
}

// A database of a newer schema version is neither written nor moved aside:
// every operation fails naming the version, and its bytes stay as they were.
TEST_F(StoreOpening, ADatabaseOfANewerSchemaVersionIsLeftUnchanged) {
    openStore()->deviceKey(record("A"), 100);
    {
        const auto connection = raw();
        connection->setUserVersion(7);
        connection->execute("PRAGMA journal_mode = DELETE; DELETE FROM signal");
    }
    ASSERT_FALSE(fs::exists(databaseURL().string() + "-wal"));
    const std::string before = contents(databaseURL());

    WexTesting::LogLines log;
    auto store = openStore();
    WexFoundation::DiskLog::flush();
    EXPECT_TRUE(log.contains("has schema version 7, newer than this program's 1; leaving it unchanged")) << "no log line";
    EXPECT_FALSE(store->memoryStateForTesting().hasConnection);
    for (const auto& operation : std::vector<std::function<void()>>{[&] { store->deviceKey(record("B"), 100); },
                                                                    [&] { store->deviceKeys("A"); }}) {
        const auto error = errorOf<StatsStoreUnavailableError>(operation);
        ASSERT_TRUE(error);
        EXPECT_NE(error->errorDescription().find("schema version 7"), std::string::npos) << error->errorDescription();
    }
    store.reset();
    EXPECT_EQ(contents(databaseURL()), before);
    EXPECT_FALSE(fs::exists(databaseURL().string() + kSuffix));
    EXPECT_EQ(value(*raw(), "PRAGMA user_version"), 7);
    EXPECT_EQ(value(*raw(), "SELECT count(*) FROM signal"), 0);
}

TEST_F(StoreOpening, DatabaseItsSideFilesAndItsCopiesArePrivate) {
    const auto store = openStore();
    store->deviceKey(record("A"), 100);
    EXPECT_EQ(modeOf(library()), 0700u);
    for (const std::string suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(databaseURL().string() + suffix), 0600u) << suffix;

    failInserts(*store, "device", SQLITE_CORRUPT);
    EXPECT_TRUE(errorOf([&] { store->deviceKey(record("B"), 100); }));
    EXPECT_EQ(modeOf(databaseURL().string() + kSuffix), 0600u);
    store->deviceKey(record("C"), 100);
    for (const std::string suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(databaseURL().string() + suffix), 0600u) << suffix;
}

TEST_F(StoreOpening, CorruptionCodesRecoverAndOtherErrorsDoNot) {
    struct Case {
        int code;
        bool recovers;
    };
    for (const Case c : {Case{SQLITE_CORRUPT, true}, Case{SQLITE_CORRUPT_VTAB, true}, Case{SQLITE_NOTADB, true},
                         Case{SQLITE_ERROR, false}, Case{SQLITE_FULL, false}}) {
        SCOPED_TRACE(c.code);
        fs::remove_all(library());
        const auto store = openStore();
        ASSERT_EQ(store->deviceKey(record("A"), 100), 1);
        failInserts(*store, "device", c.code);
        const auto error = errorOf([&] { store->deviceKey(record("B"), 100); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(fs::exists(databaseURL().string() + kSuffix), c.recovers);
        // A recovered store forgot A and starts over in a fresh file.
        const auto state = store->memoryStateForTesting();
        EXPECT_EQ(state.keyCache.contains("A"), !c.recovers);
        EXPECT_TRUE(state.hasConnection);
        EXPECT_EQ(store->deviceKeys("A"), c.recovers ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{1});
    }
}

// The old connection is closed before its files move, so closing it cannot
// remove the new database's write-ahead log: what is written after the
// recovery is readable at once by others and survives a reopen.
TEST_F(StoreOpening, RowsWrittenAfterRecoveryWithALiveLogSurvive) {
    auto store = openStore();
    store->deviceKey(record("A"), 100);
    failInserts(*store, "device", SQLITE_CORRUPT_VTAB);
    EXPECT_TRUE(errorOf([&] { store->deviceKey(record("B"), 100); }));
    EXPECT_EQ(store->deviceKey(record("C"), 200), 1);
    store->deviceKey(record("D"), 200);
    ASSERT_TRUE(fs::exists(databaseURL().string() + "-wal"));
    EXPECT_EQ(value(*raw(), "SELECT count(*) FROM device"), 2);

    store.reset();
    store = openStore();
    EXPECT_EQ(store->deviceKeys("C"), std::vector<std::int64_t>{1});
    EXPECT_EQ(store->deviceKeys("D"), std::vector<std::int64_t>{2});
    EXPECT_EQ(store->deviceKeys("A"), std::vector<std::int64_t>{});
}

TEST_F(StoreOpening, AFailedFreshOpenFailsEachOperationClearlyUntilTheOpenSucceeds) {
    const auto store = openStore();
    store->deviceKey(record("A"), 100);
    failInserts(*store, "device", SQLITE_CORRUPT);
    // The library folder becomes a plain file, so no database can be opened there.
    fs::rename(library(), folder.path() / "Library-old");
    std::ofstream(library()) << "in the way";

    EXPECT_TRUE(errorOf([&] { store->deviceKey(record("B"), 100); }));
    EXPECT_FALSE(store->memoryStateForTesting().hasConnection);
    const auto unavailable = errorOf<StatsStoreUnavailableError>([&] { store->deviceKey(record("B"), 100); });
    ASSERT_TRUE(unavailable);
    EXPECT_EQ(std::string(unavailable->errorDescription()).rfind("The statistics database is not open: SQLite error 14", 0), 0u)
        << unavailable->errorDescription();
    EXPECT_TRUE(errorOf<StatsStoreUnavailableError>([&] { store->deviceKeys("B"); }));

    fs::remove(library());
    EXPECT_EQ(store->deviceKey(record("B"), 100), 1);
    EXPECT_TRUE(store->memoryStateForTesting().hasConnection);
}

TEST_F(StoreOpening, ConstructionFailsWhenNoDatabaseCanBeMade) {
    fs::create_directories(folder.path());
    std::ofstream(library()) << "in the way";
    const auto error = errorOf([&] { openStore(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), SQLITE_CANTOPEN);
}

// A lock held by another process for longer than the busy timeout says
// nothing about the file: the open fails without touching it, each operation
// fails clearly, and once the lock goes the store finds its rows.
TEST_F(StoreOpening, ADatabaseLockedByAnotherProcessKeepsItsRows) {
    openStore()->deviceKey(record("A"), 100);
    LockingProcess locker(databaseURL());
    ASSERT_TRUE(locker.holdsLock());

    WexTesting::LogLines log;
    auto configuration = StatsStore::Configuration{};
    configuration.busyTimeout = std::chrono::milliseconds(100);
    const auto store = openStoreAt(databaseURL(), nullptr, configuration);
    WexFoundation::DiskLog::flush();
    EXPECT_TRUE(log.contains("Failed to open stats database, leaving it unchanged: SQLite error 5")) << "no log line";
    EXPECT_FALSE(store->memoryStateForTesting().hasConnection);
    EXPECT_TRUE(errorOf<StatsStoreUnavailableError>([&] { store->deviceKey(record("B"), 100); }));
    EXPECT_EQ(movedAside(library()), std::vector<std::string>{});

    locker.release();
    EXPECT_EQ(store->deviceKeys("A"), std::vector<std::int64_t>{1});
    EXPECT_EQ(store->deviceKey(record("B"), 100), 2);
    EXPECT_EQ(movedAside(library()), std::vector<std::string>{});
}

// Two processes making the same new store at once: one makes the schema, the
// other finds it made; neither sees a broken database.
TEST_F(StoreOpening, TwoFirstOpensAtOnceMoveNothingAside) {
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(library());
        std::unique_ptr<StatsStore> stores[2];
        std::latch start(2);
        std::thread other([&] {
            start.arrive_and_wait();
            stores[1] = openStore();
        });
        start.arrive_and_wait();
        stores[0] = openStore();
        other.join();
        ASSERT_EQ(movedAside(library()), std::vector<std::string>{});
        EXPECT_EQ(stores[0]->deviceKey(record("A"), 100), 1);
        EXPECT_EQ(stores[1]->deviceKeys("A"), std::vector<std::int64_t>{1});
    }
}
