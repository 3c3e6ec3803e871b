// The helper's now-playing center behind its device actions, served on a
// private session bus as the helper serves them: the bus starts the playback
// relay from the build tree's service file, the test media player plays on
// the same bus, and the real DeviceActionsClient asks the helper's object.

#include "helper/HUD/HelperHUD.hpp"
#include "helper/NowPlaying/HelperNowPlaying.hpp"

#include "WexUI/Coordinator/WexServicesCoordinator.hpp"
#include "WexUI/DeviceActions/DeviceActionsClient.hpp"

#include "WexCore/Feeds/DeviceFeedsService.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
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
        // The applications the launcher may open: only these folders' entries.
        environment_.set("XDG_DATA_HOME", (folder_.path() / "data").string());
        environment_.set("XDG_DATA_DIRS", (folder_.path() / "system").string());
        bus_.emplace(folder_.path(), WEXLO_DBUS_SERVICE_DIRECTORY);
        nowPlaying_.emplace(WexNowPlaying::NowPlayingContentController::Options{
            .defaults = platform::defaults::Defaults::open("group", folder_.path() / "Preferences")});
        actions_ = WexUI::HelperDeviceActions::make({.nowPlayingInfo = nowPlaying_->infoSource(), .nowPlaying = nowPlaying_->actions()});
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

    // A player that appears already playing its first track.
    void appearPlaying(const std::string& title) {
        auto child = WexTesting::spawnWithOutput(
            {WEXLO_TEST_PLAYER, kPlayer, "--identity", "Alpha", "--desktop-entry", "alpha", "--playing", title});
        ASSERT_GT(child.pid, 0);
        player_ = child.pid;
        const auto ready = WexTesting::readOutput(child.output, 10s, true);
        ::close(child.output);
        ASSERT_EQ(ready, std::optional<std::string>("ready"));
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

class InboxNowPlayingHUD final : public WexUI::NowPlayingHUDPresenter {
public:
    void show(const WexUI::NowPlayingHUDContent& content) override { shown.push(content); }
    void hide() override {}
    WexTesting::Inbox<WexUI::NowPlayingHUDContent> shown;
};

// The Now Playing HUD as the helper runs it, over the real center: a track
// that starts playing shows it, and "ShowNowPlayingHUD" shows the current one.
TEST_F(HelperNowPlayingBus, ATrackThatStartsPlayingShowsTheNowPlayingHUD) {
    const auto presenter = std::make_shared<InboxNowPlayingHUD>();
    HelperHUD hud(nullptr, nowPlaying_->center(), presenter);
    platform::dispatch::mainQueue().sync([&] { hud.activate(); });
    EXPECT_FALSE(hud.showActionHUD(WexCore::ActionHUDTriggerEvent::volume, {.level = 0.5})) << "no action HUD here";
    EXPECT_EQ(hud.showNowPlayingHUD(), "Nothing is playing.");

    play("First");
    const auto shown = presenter->shown.waitFor(1, kBusWait);
    ASSERT_FALSE(shown.empty()) << "the track reached no HUD";
    EXPECT_EQ(shown.front().title, "First");
    EXPECT_TRUE(shown.front().isPlaying);
    EXPECT_EQ(shown.front().style, WexCore::NowPlayingHUDStyle::compact);

    EXPECT_EQ(hud.showNowPlayingHUD(), std::nullopt);
    hud.stop();
}

// A player that appears already playing (as mpv does, started with a file):
// its first track shows the HUD.
TEST_F(HelperNowPlayingBus, APlayerThatAppearsPlayingShowsItsFirstTrack) {
    const auto presenter = std::make_shared<InboxNowPlayingHUD>();
    HelperHUD hud(nullptr, nowPlaying_->center(), presenter);
    platform::dispatch::mainQueue().sync([&] { hud.activate(); });
    appearPlaying("Opening");
    const auto shown = presenter->shown.waitFor(1, kBusWait);
    ASSERT_FALSE(shown.empty()) << "the first track reached no HUD";
    EXPECT_EQ(shown.front().title, "Opening");
    hud.stop();
}

// The widget's buttons through the helper: an application record opens only
// what its id names, whatever file it carries; an unknown id is an error and
// opens nothing; the launcher's state comes after the permission request;
// items cannot play without a music library; commands are taken.
TEST_F(HelperNowPlayingBus, ButtonsOpenOnlyTheNamedApplicationAndAnswerTheLauncherState) {
    const auto marker = [&](const std::string& name) { return folder_.path() / ("started-" + name); };
    const auto entry = [&](const std::string& folder, const std::string& id) {
        const auto path = folder_.path() / folder / "applications" / (id + ".desktop");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=/bin/sh -c \"echo started > "
                            << marker(id).string() << "\"\n";
        return path;
    };
    entry("data", "org.ex.Good");
    const auto other = entry("system", "org.ex.Other");
    const auto errorOf = [&](auto call) -> std::string {
        try {
            ask(call);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    };

    EXPECT_EQ(errorOf([&](auto& client) {
                  client.nowPlayingLaunchApp(WexNowPlaying::NowPlayingAppRecord::make("org.ex.Good", "Good", other, WexBase::Date::now()));
              }),
              "");
    EXPECT_TRUE(WexTesting::waitUntil(
        [&] { return std::filesystem::exists(marker("org.ex.Good")) && std::filesystem::file_size(marker("org.ex.Good")) > 0; }));
    EXPECT_NE(errorOf([&](auto& client) {
                  client.nowPlayingLaunchApp(
                      WexNowPlaying::NowPlayingAppRecord::make("org.ex.Unknown", "Unknown", other, WexBase::Date::now()));
              }).find("No application has the identifier org.ex.Unknown"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(marker("org.ex.Other")));

    const auto state = ask([](auto& client) { return client.nowPlayingFetchWidgetLauncherState(true, {0, true}); });
    ASSERT_TRUE(state);
    EXPECT_EQ(state->musicAuthorization, WexNowPlaying::NowPlayingLauncherState::DovezMusicAuthorization::denied);
    EXPECT_FALSE(state->isLoadingApps);

    EXPECT_NE(errorOf([](auto& client) { client.nowPlayingPlayContentItem(WexNowPlaying::NowPlayingContentItem{.id = "song"}); }), "");
    EXPECT_EQ(errorOf([](auto& client) { client.nowPlayingSendCommand(WexNowPlaying::NowPlayingCommand::play()); }), "");
}

} // namespace
} // namespace WexloHelper
