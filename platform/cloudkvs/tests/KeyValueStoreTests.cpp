/*
 * Tests the file and in-memory stores for persistence, scripted notifications and the atomicity of
 * modifyValue(). The modify tests share appendEntry(), which grows one array, and storedEntries(),
 * which reads it back as a set, so a lost update shows up as a missing entry. Contention comes
 * first from threads and then from separate processes. In the process test the parent runs the
 * Writer test in children that get the store's folder through an environment variable, then
 * compares what they confirmed with what the file holds.
 */
#include "platform/cloudkvs/KeyValueStore.hpp"

#include "testing/ConfirmedWriters.hpp"
#include "testing/TemporaryFolder.hpp"

#include "WexBase/ValueFormatError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

using namespace platform::cloudkvs;
using platform::dispatch::Notification;
using platform::dispatch::NotificationCenter;

namespace {
// Returns the permission bits alone; the mask drops the file type. info starts zeroed, so a failed
// stat() shows up as mode 0 and matches neither expected mode.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}
} // namespace

TEST(FileKeyValueStore, KeepsValuesInOnePrivateFileThatAnotherObjectReads) {
    const WexTesting::TemporaryFolder home;
    const auto folder = home.path() / "Group" / "Library";
    NotificationCenter center;
    FileKeyValueStore store(folder, center);
    // Nothing has been written yet, so this covers reading before the file exists.
    EXPECT_EQ(store.value("d"), std::nullopt);
    store.setValue(Value::Array{"a"}, "d");
    store.setValue(true, "tsdo");
    store.removeValue("tsdo");
    EXPECT_EQ(store.value("d"), Value(Value::Array{"a"}));
    // A null nested in an array cannot be stored, unlike a null passed as the value itself, which
    // removes the key.
    EXPECT_THROW(store.setValue(Value::Array{Value()}, "bad"), WexBase::ValueFormatError);

    // The second object has its own state, so what it sees must have come from the file. Comparing
    // the whole dictionary also shows that the removed key and the rejected one left nothing
    // behind.
    const FileKeyValueStore other(folder, center);
    EXPECT_EQ(other.dictionaryRepresentation(), (Value::Dictionary{{"d", Value::Array{"a"}}}));
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(store.path(), folder / "UbiquitousKeyValueStore.plist");
    EXPECT_EQ(modeOf(store.path()), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(InMemoryKeyValueStore, PostsScriptedChangesFromItselfAndFailsSynchronizeOnDemand) {
    NotificationCenter center;
    InMemoryKeyValueStore store(center);
    std::vector<Notification> heard;
    auto token = center.addObserver(kDidChangeExternallyNotification, &store, std::nullopt,
                                    [&](const Notification& notification) { heard.push_back(notification); });
    store.postChange(ChangeReason::accountChange, {"d", "fd"});
    store.postUserInfo(std::nullopt);
    // Checked straight after posting, so the test relies on the observer having run by then. It is
    // an ASSERT because the lines below index into heard.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].sender, &store);
    // The enum value arrives as its plain number, 3 for accountChange.
    EXPECT_EQ(heard[0].userInfo, (Value::Dictionary{{kChangeReasonKey, 3}, {kChangedKeysKey, Value::Array{"d", "fd"}}}));
    EXPECT_EQ(heard[1].userInfo, std::nullopt);

    EXPECT_TRUE(store.synchronize());
    store.setSynchronizeResult(false);
    EXPECT_FALSE(store.synchronize());
    // Two calls were made, one scripted to succeed and one to fail, and both count.
    EXPECT_EQ(store.synchronizeCount(), 2);

    store.setValue(1, "a");
    store.replaceContents(Value::Dictionary{{"b", 2}});
    EXPECT_EQ(store.value("a"), std::nullopt);
    EXPECT_EQ(store.value("b"), Value(2));
}

// ---- Locked modify ----------------------------------------------------------------------

namespace {

constexpr const char* kFolderVariable = "WEXLO_CLOUDKVS_TEST_FOLDER";

// Appends `entry` to the array under "entries"; the value now stored.
std::optional<Value> appendEntry(KeyValueStore& store, const std::string& entry) {
    return store.modifyValue("entries", [&](const std::optional<Value>& current) {
        Value::Array entries;
        // A missing key or a value that is not an array starts a new list; otherwise the stored
        // array is copied and extended.
        if (current && current->arrayValue()) entries = *current->arrayValue();
        entries.emplace_back(entry);
        return std::optional<Value>(Value(std::move(entries)));
    });
}

// The set collapses duplicates, so its size can be compared with the array's to tell a repeated
// entry from a lost one.
std::set<std::string> storedEntries(const KeyValueStore& store) {
    std::set<std::string> entries;
    const auto value = store.value("entries");
    if (!value || !value->arrayValue()) return entries;
    for (const auto& entry : *value->arrayValue())
        if (entry.stringValue()) entries.insert(*entry.stringValue());
    return entries;
}

} // namespace

// Four threads appending at once, two stores over one file (as two processes
// would be) and one in-memory store: every entry stays, each once.
TEST(KeyValueStoreModify, ConcurrentAppendsFromThreadsLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    const WexTesting::TemporaryFolder home;
    NotificationCenter center;
    const auto first = std::make_shared<FileKeyValueStore>(home.path(), center);
    const auto second = std::make_shared<FileKeyValueStore>(home.path(), center);
    const auto memory = std::make_shared<InMemoryKeyValueStore>(center);
    const std::vector<std::pair<std::string, std::vector<std::shared_ptr<KeyValueStore>>>> cases{
        {"file", {first, second}}, {"in memory", {memory}}};
    for (const auto& [name, stores] : cases) {
        SCOPED_TRACE(name);
        std::atomic<int> missingFromResult{0};
        std::vector<std::thread> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            // Threads are dealt out by remainder: in the file case 0 and 2 use the first store and
            // 1 and 3 the second, while in memory all four share one. store is captured by value
            // so each thread keeps its own pointer.
            threads.emplace_back([&, thread, store = stores[thread % stores.size()]] {
                for (int index = 0; index < kPerThread; ++index) {
                    const std::string entry = std::to_string(thread) + "-" + std::to_string(index);
                    const auto stored = appendEntry(*store, entry);
                    // The returned array must end with this thread's own entry, even though others
                    // append at the same time, because it is the value from this very
                    // modification.
                    if (!stored || !stored->arrayValue() || stored->arrayValue()->back() != Value(entry))
                        ++missingFromResult;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(missingFromResult.load(), 0);
        // Four threads times 50 entries makes 200. The array size rules out extra entries and the
        // set size on the next line rules out repeats. In the file case half of them were written
        // through the other store object.
        EXPECT_EQ(stores[0]->value("entries")->arrayValue()->size(), std::size_t{kThreads * kPerThread});
        EXPECT_EQ(storedEntries(*stores[0]).size(), std::size_t{kThreads * kPerThread});
    }
}

// A modification that throws, or returns what a property list cannot hold,
// leaves the key as it was; nullopt removes it.
TEST(KeyValueStoreModify, FailedModificationChangesNothingAndNulloptRemoves) {
    const WexTesting::TemporaryFolder home;
    NotificationCenter center;
    FileKeyValueStore file(home.path(), center);
    InMemoryKeyValueStore memory(center);
    for (KeyValueStore* store : std::vector<KeyValueStore*>{&file, &memory}) {
        (void)appendEntry(*store, "kept");
        EXPECT_THROW(store->modifyValue("entries", [](const auto&) -> std::optional<Value> { throw std::runtime_error("no"); }),
                     std::runtime_error);
        EXPECT_THROW(store->modifyValue("entries", [](const auto&) { return std::optional<Value>(Value::Array{Value()}); }),
                     WexBase::ValueFormatError);
        // Run after both failures, so it shows that neither the exception nor the unstorable
        // result replaced the earlier array.
        EXPECT_EQ(storedEntries(*store), std::set<std::string>{"kept"});
        EXPECT_EQ(store->modifyValue("entries", [](const auto&) { return std::optional<Value>(); }), std::nullopt);
        EXPECT_EQ(store->value("entries"), std::nullopt);
    }
}

// The writer: appends its entries to the file store of the test's folder.
TEST(KeyValueStoreModify, Writer) {
    const auto name = WexTesting::writerName();
    const char* folder = std::getenv(kFolderVariable);
    // In an ordinary test run there is no writer name or folder, so this test skips itself.
    if (!name || folder == nullptr) GTEST_SKIP() << "runs only as a confirmed writer";
    NotificationCenter center;
    FileKeyValueStore store(folder, center);
    for (int index = 0; index < 30; ++index) {
        const std::string entry = *name + "-" + std::to_string(index);
        (void)appendEntry(store, entry);
        // Confirmed only after the append has returned. The other way round, a kill between the
        // two steps would report an entry that was never stored.
        WexTesting::confirm(entry);
    }
    WexTesting::endWriter(::testing::Test::HasFailure());
}

// Three processes appending at once, each killed twice at random points:
// every entry a writer confirmed is stored.
TEST(KeyValueStoreModify, ProcessesAppendingAtOnceUnderKillsLoseNothing) {
    const WexTesting::TemporaryFolder home;
    // The parent and its writers must use the same folder, since the final check reads the file
    // the writers appended to.
    const auto folder = home.path() / "Store";
    const auto run = WexTesting::runConfirmedWriters({.filter = "KeyValueStoreModify.Writer",
                                                      .environment = {std::string(kFolderVariable) + "=" + folder.string()},
                                                      .writers = 3,
                                                      .killsPerWriter = 2,
                                                      .maximumLinesBeforeKill = 20,
                                                      .folder = home.path()});
    EXPECT_TRUE(run.failures.empty()) << ::testing::PrintToString(run.failures);
    // Requires at least 90 confirmed entries, 30 for each of three writers, so the loop below
    // cannot pass on an empty list.
    ASSERT_GE(run.confirmed.size(), 3u * 30);
    NotificationCenter center;
    const auto stored = storedEntries(FileKeyValueStore(folder, center));
    // Checked in one direction only: a writer killed after storing an entry but before confirming
    // it leaves an extra one in the file, which is allowed.
    for (const auto& entry : run.confirmed) EXPECT_TRUE(stored.contains(entry)) << "lost " << entry << ", seed " << run.seed;
}
