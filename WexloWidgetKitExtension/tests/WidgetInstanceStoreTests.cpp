// The host's stored widgets: a round trip, stale entity ids re-resolved,
// values the kind does not accept dropped, a broken file moved aside, and
// concurrent changes through modify() all kept.

#include "WexloWidgetKitExtension/Host/WidgetInstanceStore.hpp"

#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace WexloWidgetKitExtension;

namespace {

// Exercises the widget store through a real file in a temporary folder. Each test puts JSON there,
// either by saving instances or by writing raw text, then loads it through a newly built store, so
// what is checked has passed through the disk and not through memory. The fixture supplies two
// widget kinds and an entity resolver whose answers a test can switch off. Together the tests
// separate three outcomes: bad items are dropped one by one, an unusable file is set aside whole,
// and ids that cannot be checked are kept.
const WexFoundation::DiskLog kLog("WidgetHostTests", "Store");

class InstanceStore : public ::testing::Test {
protected:
    WidgetInstanceStore store() {
        WidgetKindSchema nowPlaying{{WidgetFamily::systemSmall, WidgetFamily::systemMedium},
                                    {{"backgroundStyle", {"artwork", "system"}}, {"skipInterval", {"15", "30"}}},
                                    {}};
        // Batteries accepts systemLarge only, so any other family makes a stored instance invalid.
        WidgetKindSchema batteries{{WidgetFamily::systemLarge}, {}, {}};
        // A device known under a new id now; "gone" names nothing any more.
        batteries.entityParameters["devices"] = [this](const std::vector<std::string>& ids) -> std::optional<std::vector<std::string>> {
            // No answer differs from an empty list: nullopt leaves the stored ids as they are,
            // while an empty list would mean that none of them exists any more.
            if (!entitiesReachable) return std::nullopt;
            std::vector<std::string> resolved;
            for (const auto& id : ids) {
                if (id == "old-id") resolved.push_back("new-id");
                else if (id != "gone") resolved.push_back(id);
            }
            return resolved;
        };
        return WidgetInstanceStore({file, {{"NowPlayingWidget", nowPlaying}, {"BatteriesWidget", batteries}}, kLog});
    }
    // The config folder does not exist in a new temporary folder, so it is created first. The
    // stream is a temporary that closes at the end of its statement, so the text is on disk before
    // a load.
    void write(const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    WexTesting::TemporaryFolder folder;
    // Initialised from folder, so it must stay declared after it.
    std::filesystem::path file = folder.path() / "config" / "widgets.json";
    // False: the entities cannot be looked up (the helper is away).
    bool entitiesReachable = true;
};

} // namespace

TEST_F(InstanceStore, InstancesRoundTripWithEntitiesReResolved) {
    const std::vector<WidgetInstance> saved{
        {"a", "NowPlayingWidget", WidgetFamily::systemMedium, {{"backgroundStyle", "system"}, {"skipInterval", "15"}}, {}},
        {"b", "BatteriesWidget", WidgetFamily::systemLarge, {}, {{"devices", {"A1", "old-id", "gone"}}}},
    };
    store().save(saved);
    auto expected = saved;
    // Saving wrote all three ids; loading keeps A1, turns old-id into new-id and drops gone.
    expected[1].entities["devices"] = {"A1", "new-id"};
    EXPECT_EQ(store().load(), expected);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".broken"));
}

TEST_F(InstanceStore, WhatTheKindDoesNotAcceptIsDroppedWithALogLine) {
    LogRecorder log("Store");
    write(R"({"instances": [
        {"id": "a", "kind": "NowPlayingWidget", "family": "systemSmall",
         "intentValues": {"backgroundStyle": "neon", "skipInterval": "15", "volume": "11"}},
        {"id": "b", "kind": "RetiredWidget", "family": "systemSmall"},
        {"id": "c", "kind": "BatteriesWidget", "family": "systemSmall"},
        {"id": "d", "kind": "BatteriesWidget", "family": "huge"},
        {"id": "e", "kind": "BatteriesWidget", "family": "systemLarge", "entities": {"devices": "A1"}},
        {"kind": "NowPlayingWidget"},
        42
    ]})");
    const auto loaded = store().load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].intentValues, (std::map<std::string, std::string>{{"skipInterval", "15"}}));
    EXPECT_EQ(loaded[1].id, "e");
    EXPECT_TRUE(loaded[1].entities.empty());
    // One line per rejected item: neon, volume, the kind of b, the families of c and d, the
    // devices of e that are no list, the entry without an id, and 42.
    EXPECT_EQ(log.lines().size(), 8u);
}

TEST_F(InstanceStore, ABrokenFileIsMovedAsideAndTheHostStartsEmpty) {
    // Truncated JSON, valid JSON whose root is not an object, and bytes that are not UTF-8. From
    // the second round on, a .broken file already exists and has to be replaced by the newer one.
    for (const auto* broken : {"{\"instances\": [", "[1, 2]", "\xFF\xFE"}) {
        SCOPED_TRACE(broken);
        write(broken);
        EXPECT_TRUE(store().load().empty());
        EXPECT_FALSE(std::filesystem::exists(file));
        std::ifstream aside(file.string() + ".broken");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), broken);
    }
}

TEST_F(InstanceStore, ConcurrentModificationsAreAllKept) {
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 8; ++writer) {
        writers.emplace_back([this, writer] {
            // Each thread builds its own store, so the exclusion has to hold between separate
            // store objects on one path. If two threads read the same list before writing, one
            // push would be lost and fewer than 8 would load.
            store().modify([writer](std::vector<WidgetInstance>& instances) {
                instances.push_back({std::to_string(writer), "BatteriesWidget", WidgetFamily::systemLarge, {}, {}});
            });
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(store().load().size(), 8u);
}

TEST_F(InstanceStore, StoredEntityIdsSurviveWhileTheyCannotBeLookedUp) {
    const std::vector<WidgetInstance> saved{
        {"b", "BatteriesWidget", WidgetFamily::systemLarge, {}, {{"devices", {"old-id", "gone"}}}},
        {"c", "BatteriesWidget", WidgetFamily::systemLarge, {}, {}},
    };
    store().save(saved);
    entitiesReachable = false;
    EXPECT_EQ(store().load(), saved);
    // A change to another widget keeps them in the file too.
    store().modify([](std::vector<WidgetInstance>& instances) { instances[1].entities["devices"] = {"A1"}; });
    entitiesReachable = true;
    const auto loaded = store().load();
    ASSERT_EQ(loaded.size(), 2u);
    // The new-id can only come from an old-id still in the file, which shows that the rewrite kept
    // it.
    EXPECT_EQ(loaded[0].entities.at("devices"), std::vector<std::string>{"new-id"});
    EXPECT_EQ(loaded[1].entities.at("devices"), std::vector<std::string>{"A1"});
}
