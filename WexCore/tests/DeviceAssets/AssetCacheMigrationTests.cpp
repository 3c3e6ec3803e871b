// The one-time move of the older asset cache into place, with a failure
// injected at each step, the conditions that skip it, and the reset that
// moves the asset cache folder to the Trash.

#include "ArtworkArchives.hpp"

#include "WexCore/DeviceAssets/AssetCacheMonitor.hpp"
#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/posix/MoveItem.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace WexCore;
using namespace ArtworkTesting;
using namespace std::chrono_literals;

namespace {

// An older and a current asset cache, each with its marker file, and an app-group suite.
struct MigrationFolders {
    // The marker files tell the two folders apart after a move: whichever text is found under
    // current shows where that folder came from.
    MigrationFolders() {
        // The comma operator makes the folder first and then yields the file path, since
        // writeBytes does not create parent folders.
        writeBytes((fs::create_directories(legacy / "X9_CL1"), legacy / "X9_CL1/presence"), "");
        writeBytes(legacy / "marker", "legacy");
        fs::create_directories(current);
        writeBytes(current / "marker", "current");
    }

    // The move and remove steps keep the environment's own defaults unless a test replaces them.
    // The defaults are passed as a raw pointer, so this object must outlive the environment.
    DeviceAssetManager::MigrationEnvironment environment(WexFoundation::ProcessRoles roles = {.wexloHelper = true}) {
        return {.roles = roles, .groupDefaults = group.get(), .legacyAssetCacheURL = legacy, .assetCacheURL = current};
    }
    // A flag that was never written counts as not performed.
    bool flag() const { return group->boolForKey("performedV3AssetCacheMigration").value_or(false); }
    // What the support folder holds besides "Assets".
    std::vector<std::string> leftBeside() const {
        // Finds copies that a migration put next to the cache folder and did not clean up.
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(current.parent_path())) {
            if (item.path() != current) names.push_back(item.path().filename().string());
        }
        return names;
    }

    // Declared first because the members below build their paths from it, and members are
    // initialized in order of declaration.
    WexTesting::TemporaryFolder folder;
    fs::path legacy = folder.path() / "Caches/org.wexlo.WexCore/Assets";
    fs::path current = folder.path() / "Support/Wexlo/Assets";
    std::shared_ptr<platform::defaults::Defaults> group =
        platform::defaults::Defaults::open("group", folder.path() / "Preferences");
};

class AssetCacheMigrationTest : public ::testing::Test, protected MigrationFolders {};

} // namespace

// Each row injects a failure at one step and states which marker ends up in place, whether the
// older folder survives and how many items remain beside the cache.
TEST_F(AssetCacheMigrationTest, OlderFolderReplacesTheCurrentOneOrNeitherIsLost) {
    const struct {
        const char* name;
        int failingMove;   // 1: current aside, 2: older folder in; 0: none
        bool failRemoval;  // the aside copy cannot be removed
        const char* currentMarker;
        bool legacyStays;
        std::size_t leftBeside;
    } cases[] = {
        {"no failure", 0, false, "legacy", false, 0},
        {"moving the current folder aside fails", 1, false, "current", true, 0},
        {"moving the older folder in fails", 2, false, "current", true, 0},
        {"removing the aside copy fails", 0, true, "legacy", false, 1},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // New folders and a new flag for each case; with shared ones, the flag set by the first
        // case would turn the later ones into no-ops.
        MigrationFolders fresh;
        int moves = 0;
        auto environment = fresh.environment();
        environment.moveItem = [&](const fs::path& from, const fs::path& to) {
            // Moves are counted from 1, so 0 never fails. Only the move with that exact number
            // throws and later ones succeed, which leaves room for putting the aside copy back in
            // the second case.
            if (++moves == each.failingMove) throw std::runtime_error("injected");
            platform::posix::moveItem(from, to);
        };
        environment.removeItem = [&](const fs::path& item) {
            // Here the older folder is already in place, so the only trace of the failure is the
            // one item left beside it.
            if (each.failRemoval) throw std::runtime_error("injected");
            fs::remove_all(item);
        };
        DeviceAssetManager::performV3AssetCacheMigrationIfNeeded(environment);
        EXPECT_EQ(fileBytes(fresh.current / "marker"), each.currentMarker);
        EXPECT_EQ(fs::exists(fresh.legacy), each.legacyStays);
        EXPECT_EQ(fresh.leftBeside().size(), each.leftBeside);
        EXPECT_TRUE(fresh.flag()) << "set whatever the outcome";
        // The nested file shows that the whole tree arrived, not just the marker.
        if (!each.legacyStays) EXPECT_TRUE(fs::exists(fresh.current / "X9_CL1/presence"));

        // Once set, nothing more happens.
        DeviceAssetManager::performV3AssetCacheMigrationIfNeeded(fresh.environment());
        // In the two failed-move cases the older folder is still there and this environment
        // injects no failure, so only the flag keeps it from being moved now.
        EXPECT_EQ(fileBytes(fresh.current / "marker"), each.currentMarker);
    }
}

TEST_F(AssetCacheMigrationTest, SkippedOutsideTheHelperAndWhileSwitchedOff) {
    DeviceAssetManager::performV3AssetCacheMigrationIfNeeded(environment({.wexloSettingsApp = true}));
    DeviceAssetManager::performV3AssetCacheMigrationIfNeeded(environment({.appExtension = true}));
    // Processes with other roles must leave the flag alone, or the helper would later take the
    // migration as done.
    EXPECT_FALSE(flag());
    group->setValue(true, "WMDisableV3AssetCacheMigration");
    DeviceAssetManager::performV3AssetCacheMigrationIfNeeded(environment());
    DeviceAssetManager::performV3AssetCacheMigrationIfNeeded(environment());
    EXPECT_FALSE(flag());
    EXPECT_EQ(fileBytes(current / "marker"), "current");

    // The switch only postpones the move: since no flag was recorded while it was on, the next
    // call migrates.
    group->setValue(false, "WMDisableV3AssetCacheMigration");
    DeviceAssetManager::performV3AssetCacheMigrationIfNeeded(environment());
    EXPECT_TRUE(flag());
    EXPECT_EQ(fileBytes(current / "marker"), "legacy");
}

TEST_F(AssetCacheMigrationTest, WithoutAnOlderFolderOnlyTheFlagIsSet) {
    fs::remove_all(legacy);
    // Something exists at the older path but is not a folder, so a mere existence check would not
    // be enough to pass.
    writeBytes(legacy, "a file is no folder");
    DeviceAssetManager::performV3AssetCacheMigrationIfNeeded(environment());
    EXPECT_TRUE(flag());
    EXPECT_EQ(fileBytes(current / "marker"), "current");
}

TEST_F(AssetCacheMigrationTest, ResetMovesTheAssetCacheToTheTrashAndAnswersOnTheMainQueue) {
    WexTesting::ScopedEnvironment environment;
    // Set before the reset so that the Trash, found under the XDG data folder, lies inside the
    // test's own temporary folder.
    environment.set("XDG_DATA_HOME", (folder.path() / "data").string());
    const auto knowledge = WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider());
    const auto manager = DeviceAssetManager::make(
        knowledge, {.assetCacheURL = current, .monitor = AssetCacheMonitor::make({.roles = WexFoundation::ProcessRoles{}})});
    // Connects the manager to the knowledge object, through which the reset is requested below.
    manager->registerAsAssetCacheReset();
    const auto reset = [knowledge] {
        // Shared with the callback because the answer may arrive after this lambda has given up,
        // and because a promise cannot be copied into a copyable callback.
        auto answered = std::make_shared<std::promise<std::pair<bool, bool>>>();
        knowledge->clearCachesAndRedownload([answered](bool moved) {
            // The queue is checked inside the callback, the only place where it tells which queue
            // delivered the answer.
            answered->set_value({moved, platform::dispatch::mainQueue().isCurrent()});
        });
        auto future = answered->get_future();
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    };
    EXPECT_EQ(reset(), std::make_pair(true, true));
    EXPECT_FALSE(fs::exists(current));
    // Finding the marker here shows that the folder was moved with its contents, not deleted.
    EXPECT_EQ(fileBytes(folder.path() / "data/Trash/files/Assets/marker"), "current");
    // Nothing left to move: false, still on the main queue.
    EXPECT_EQ(reset(), std::make_pair(false, true));
}
