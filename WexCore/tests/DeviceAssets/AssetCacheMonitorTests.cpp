// The asset cache monitor on real folders: a deleted "Assets" folder comes
// back at once with one local and one cross-process notification, the
// switch that stops it, a deleted parent folder, other items left alone, and
// processes in which it must not act.

#include "WexCore/DeviceAssets/AssetCacheMonitor.hpp"

#include "WexFoundation/RemoteAssets/AssetServer.hpp"
#include "testing/TemporaryFolder.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace WexCore;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class AssetCacheMonitorTest : public ::testing::Test {
protected:
    AssetCacheMonitorTest() {
        fs::create_directories(assets);
        localToken = center.addObserver(std::string(WexFoundation::kAssetCacheFolderDeletedNotification), nullptr,
                                        std::nullopt, [this](const auto&) { ++localPosts; });
        // Another process's view of the same notifications.
        remoteToken = otherProcess->registerHandler(std::string(WexFoundation::kAssetCacheFolderDeletedNotification),
                                                    [this] { ++remotePosts; });
    }

    std::shared_ptr<AssetCacheMonitor> startMonitor(WexFoundation::ProcessRoles roles = {.wexloHelper = true}) {
        auto monitor = AssetCacheMonitor::make({.assetCacheURL = assets,
                                                .roles = roles,
                                                .standardDefaults = defaults.get(),
                                                .notificationCenter = &center,
                                                .notifyCenter = notify});
        monitor->startMonitoring();
        return monitor;
    }

    // Lets the watcher's reports and the main queue's checks run.
    static void settle() {
        std::this_thread::sleep_for(200ms);
        platform::dispatch::mainQueue().sync([] {});
        platform::dispatch::mainQueue().sync([] {});
    }

    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
        return done();
    }

    WexTesting::TemporaryFolder folder;
    fs::path assets = folder.path() / "data/wexlo/Assets";
    std::shared_ptr<platform::defaults::Defaults> defaults =
        platform::defaults::Defaults::open("org.wexlo.tests", folder.path() / "Preferences");
    platform::dispatch::NotificationCenter center;
    std::shared_ptr<platform::notify::NotifyCenter> notify = platform::notify::NotifyCenter::open(folder.path() / "notify");
    std::shared_ptr<platform::notify::NotifyCenter> otherProcess =
        platform::notify::NotifyCenter::open(folder.path() / "notify");
    std::atomic<int> localPosts{0};
    std::atomic<int> remotePosts{0};
    WexBase::Cancellable localToken;
    int remoteToken = 0;
};

} // namespace

TEST_F(AssetCacheMonitorTest, DeletedFolderComesBackWithOnePostEachWayAndAgainAfterThat) {
    const auto monitor = startMonitor();
    EXPECT_EQ(monitor->cachesFolderURL(), assets.parent_path());
    fs::create_directories(assets / "X9_CL1/AssetData");
    fs::remove_all(assets);
    ASSERT_TRUE(eventually([&] { return localPosts == 1 && remotePosts == 1; }));
    EXPECT_TRUE(fs::is_directory(assets));
    EXPECT_TRUE(fs::is_empty(assets));
    settle();
    EXPECT_EQ(localPosts, 1);

    // Watching again: a move away is a deletion too.
    fs::rename(assets, folder.path() / "moved");
    ASSERT_TRUE(eventually([&] { return localPosts == 2 && remotePosts == 2; }));
    EXPECT_TRUE(fs::is_directory(assets));

    // Other items of the parent folder change nothing.
    fs::create_directories(assets.parent_path() / "ScaledAssets");
    fs::remove_all(assets.parent_path() / "ScaledAssets");
    settle();
    EXPECT_EQ(localPosts, 2);
}

TEST_F(AssetCacheMonitorTest, DeletedParentFolderIsMadeAgain) {
    const auto monitor = startMonitor();
    // Moved aside first, as the monitor may make "Assets" again while the
    // removal still runs.
    fs::rename(assets.parent_path(), folder.path() / "gone");
    fs::remove_all(folder.path() / "gone");
    ASSERT_TRUE(eventually([&] { return localPosts == 1 && remotePosts == 1; }));
    EXPECT_TRUE(fs::is_directory(assets));
    settle();
    fs::remove_all(assets);
    EXPECT_TRUE(eventually([&] { return localPosts == 2; })) << "watching the new parent folder";
}

TEST_F(AssetCacheMonitorTest, SwitchLeavesTheFolderGoneAndPostsNothing) {
    defaults->setValue(true, std::string(AssetCacheMonitor::disableDefaultsKey));
    const auto monitor = startMonitor();
    fs::remove_all(assets);
    settle();
    EXPECT_FALSE(fs::exists(assets));
    EXPECT_EQ(localPosts, 0);
    EXPECT_EQ(remotePosts, 0);

    // Still watching: once the switch is off, the next deletion is mended.
    defaults->setValue(false, std::string(AssetCacheMonitor::disableDefaultsKey));
    fs::create_directories(assets);
    settle();
    fs::remove_all(assets);
    EXPECT_TRUE(eventually([&] { return localPosts == 1 && fs::is_directory(assets); }));
}

TEST_F(AssetCacheMonitorTest, ActsOnlyInTheHelperAndTheDebugApplications) {
    const auto settings = startMonitor({.wexloSettingsApp = true});
    const auto extension = startMonitor({.appExtension = true});
    fs::remove_all(assets);
    settle();
    EXPECT_FALSE(fs::exists(assets));
    EXPECT_EQ(localPosts, 0);

    const auto debug = startMonitor({.wexDebugApp = true});
    fs::create_directories(assets);
    settle();
    fs::remove_all(assets);
    EXPECT_TRUE(eventually([&] { return localPosts == 1 && fs::is_directory(assets); }));
}
