// The helper's now-playing center behind its device actions, served on a
// private session bus as the helper serves them: the bus starts the playback
// relay from the build tree's service file, the test media player plays on
// the same bus, and the real DeviceActionsClient asks the helper's object.

#include "helper/HelperNowPlaying.hpp"

#include "WexUI/Coordinator/WexServicesCoordinator.hpp"
#include "WexUI/DeviceActions/DeviceActionsClient.hpp"

#include "WexCore/Feeds/DeviceFeedsService.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <future>

namespace WexloHelper {
namespace {

using namespace std::chrono_literals;

// Long enough for the relay's first start under load.
constexpr auto kBusWait = 30s;
constexpr auto kPlayer = "org.mpris.MediaPlayer2.alpha";

class HelperNowPlayingBus : public ::testing::Test {
protected:
    void SetUp() override {
        // The bus hands this environment to the relay it starts.
        environment_.set("WEXLO_HOME", (folder_.path() / "home").string());
        environment_.set("WEXLO_TESTING", "1");
        std::filesystem::create_directories(folder_.path() / "home");
        WexFoundation::DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
        bus_.emplace(folder_.path(), WEXLO_DBUS_SERVICE_DIRECTORY);
        nowPlaying_.emplace();
        actions_ = WexUI::HelperDeviceActions::make({.nowPlayingInfo = nowPlaying_->infoSource()});
        service_.emplace(WexCore::DeviceFeedsService::Options{.extraMembers = [this](platform::xpc::XPCExportedObject& object) {
            WexUI::addCoordinatorMembers(object, actions_, std::make_shared<WexUI::WidgetDeepLinkHandler>(
                                                               WexUI::WidgetDeepLinkHandler::Options{}));
        }});
        service_->resume();
        client_ = std::make_shared<WexUI::DeviceActionsClient>(nullptr, main_, WexUI::DeviceActionsClient::Options{});
        client_->activate();
        platform::dispatch::mainQueue().sync([this] { nowPlaying_->activate(); });
    }
    void TearDown() override {
        client_->invalidate();
        service_->invalidate();
        actions_.reset();
        nowPlaying_.reset();
        if (player_ > 0) {
            kill(player_, SIGKILL);
            WexTesting::waitForExit(player_, 5s);
        }
        EXPECT_TRUE(bus_->stop());
        WexFoundation::DiskLog::flush();
    }

    void play(const std::string& title) {
        auto child = WexTesting::spawnWithOutput({WEXLO_TEST_PLAYER, kPlayer, "--identity", "Alpha", "--desktop-entry", "alpha"});
        ASSERT_GT(child.pid, 0);
        player_ = child.pid;
        const auto ready = WexTesting::readOutput(child.output, 10s, true);
        ::close(child.output);
        ASSERT_EQ(ready, std::optional<std::string>("ready"));
        auto connection = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*connection, kPlayer, "/org/wexlo/TestPlayer");
        const auto set = [&](const std::string& property, sdbus::Variant value) {
            proxy->callMethod("SetProperty").onInterface("org.wexlo.TestPlayer.Control").withArguments(property, value);
        };
        set("Metadata", sdbus::Variant(std::map<std::string, sdbus::Variant>{
                            {"mpris:trackid", sdbus::Variant(sdbus::ObjectPath("/org/wexlo/track/" + title))},
                            {"xesam:title", sdbus::Variant(title)},
                            {"mpris:length", sdbus::Variant(std::int64_t{180'000'000})}}));
        set("PlaybackStatus", sdbus::Variant(std::string("Playing")));
    }

    // The client's calls block: they run on a thread of their own.
    template <class Call>
    auto ask(Call call) {
        return std::async(std::launch::async, [&] { return call(*client_); }).get();
    }

    WexTesting::TemporaryFolder folder_;
    WexTesting::ScopedEnvironment environment_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::optional<HelperNowPlaying> nowPlaying_;
    std::shared_ptr<WexUI::HelperDeviceActions> actions_;
    std::optional<WexCore::DeviceFeedsService> service_;
    platform::dispatch::DispatchQueue main_{"main"};
    std::shared_ptr<WexUI::DeviceActionsClient> client_;
    pid_t player_ = -1;
};

TEST_F(HelperNowPlayingBus, AnswersNothingWhileNothingPlaysThenThePlayingItem) {
    // No player: after the center's wait, no info and no entry (the widget
    // then asks for its launcher).
    EXPECT_FALSE(ask([](auto& client) { return client.nowPlayingFetchCurrentInfo(); }));
    EXPECT_FALSE(ask([](auto& client) { return client.nowPlayingFetchWidgetEntry({}); }));

    play("First");
    ASSERT_TRUE(WexTesting::waitUntil(
        [&] {
            const auto info = nowPlaying_->center()->coalescedLocalNowPlayingInfo();
            return info && info->title == "First";
        },
        kBusWait));
    const auto info = ask([](auto& client) { return client.nowPlayingFetchCurrentInfo(); });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "First");
    EXPECT_EQ(info->playback.state, 1);
    const auto entry = ask([](auto& client) { return client.nowPlayingFetchWidgetEntry({}); });
    ASSERT_TRUE(entry && entry->info);
    EXPECT_EQ(entry->info->id, info->id);
    EXPECT_EQ(entry->info->title, "First");
    EXPECT_EQ(entry->info->playback.state, 1);
    // The test player shows no artwork.
    EXPECT_EQ(entry->theme, WexUI::NowPlayingWidgetTheme::system);
}

} // namespace
} // namespace WexloHelper
