// The cache of each widget's last entry: a round trip, ids that are no safe
// file name refused, and unreadable files dropped.

#include "WexloWidgetKitExtension/Host/WidgetEntryCache.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace WexloWidgetKitExtension;
using WexBase::Value;

// Exercises the cache against real temporary folders, where an entry stored under an id becomes
// `<id>.json`. The tests follow an entry through store, load and remove, then check that bad ids,
// broken JSON and oversized entries all load as nothing and what is left on disk afterwards.
TEST(WidgetEntryCache, TheLastEntryComesBackAndUnsafeIdsTouchNothing) {
    WexTesting::TemporaryFolder folder;
    const WidgetEntryCache cache(folder.path() / "widgets");
    const Value entry = Value::Dictionary{{"date", 10.5}, {"isPlaceholder", false}};
    cache.store("batteries-1", entry);
    EXPECT_EQ(cache.load("batteries-1"), entry);
    cache.remove("batteries-1");
    EXPECT_EQ(cache.load("batteries-1"), std::nullopt);

    // The explicit length 6 keeps the embedded null; without it the string would end at "nul" and
    // test an ordinary id.
    for (const std::string& id : std::vector<std::string>{"", ".", "..", "../escape", "a/b", std::string(129, 'x'), std::string("nul\0id", 6)}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(WidgetEntryCache::isValidInstanceId(id));
        cache.store(id, entry);
        EXPECT_EQ(cache.load(id), std::nullopt);
    }
    // Joined to the widgets folder, "../escape" would land here, one level up.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "escape.json"));
    // `is_empty` throws for a missing folder, so this also needs the cache to have created it.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "widgets"));
}

TEST(WidgetEntryCache, AnUnreadableFileIsDropped) {
    WexTesting::TemporaryFolder folder;
    const WidgetEntryCache cache(folder.path());
    std::ofstream(folder.path() / "w.json") << "{\"date\":";
    EXPECT_EQ(cache.load("w"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "w.json"));
}

TEST(WidgetEntryCache, AnEntryOverOneMebibyteIsNeitherKeptNorRead) {
    WexTesting::TemporaryFolder folder;
    const WidgetEntryCache cache(folder.path());
    // An older entry goes too: it is no longer the last one.
    cache.store("w", Value::Dictionary{{"date", 1.0}});
    // As JSON the text gains two quotes: 1048576 + 2 = 1048578 bytes, just over the limit.
    cache.store("w", Value(std::string(1024 * 1024, 'x')));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "w.json"));

    // Written past `store`, so that `load` has to apply the limit itself; the JSON is well formed
    // and only its size rules it out.
    std::ofstream(folder.path() / "big.json") << '"' << std::string(1024 * 1024, 'x') << '"';
    EXPECT_EQ(cache.load("big"), std::nullopt);
}
