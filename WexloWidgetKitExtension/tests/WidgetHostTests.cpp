// The widget host in this process on a private session bus, with a scripted
// helper: each reload's entry reaches whoever draws it, a button's intent
// runs in the host before that widget reloads at once, so the override it
// sets shows before the helper reports the change, and logind's wake-up
// (python3-dbusmock's template on a private system bus) reloads what fell
// due during sleep.

#include "ScriptedServiceProvider.hpp"

#include "WexloWidgetKitExtension/Host/WidgetCachedEntry.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHost.hpp"
#include "WexloWidgetKitExtension/Intents/SendNowPlayingCommandAppIntent.hpp"
#include "WexloWidgetKitExtension/Stores/NowPlayingPlaybackStateOverrideStore.hpp"
#include "WexUI/Shell/WidgetManagerClient.hpp"
#include "WexUI/WexUILog.hpp"
#include "platform/session/LinuxSystemSession.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/ValueJSON.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogindMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

using namespace WexloWidgetKitExtension;
using WexNowPlaying::NowPlayingCommand;

namespace {

WexNowPlaying::NowPlayingInfo playingTrack() {
    WexNowPlaying::NowPlayingInfo info;
    info.id = "song";
    info.title = "Song";
    info.playback.state = 1;
    info.playback.playbackRate = 0;
    info.playback.elapsedTime = 12.5;
    info.playback.elapsedTimeTimestamp = 700000000;
    return info;
}

// The playback state the drawn Now Playing entry shows; -1 without one.
int shownState(const WidgetRootView& rootView) {
    const auto* nowPlaying = std::get_if<NowPlayingWidgetKitRootView>(&rootView);
    if (!nowPlaying || !nowPlaying->entry.content || !nowPlaying->entry.content->info) return -1;
    return static_cast<int>(nowPlaying->entry.content->info->playback.state);
}

class WidgetHostInProcess : public ::testing::Test {
protected:
    WidgetHostInProcess() {
        std::ofstream(folder.path() / "widgets.json")
            << R"({"instances": [{"id": "n1", "kind": "NowPlayingWidget", "family": "systemSmall", "intentValues": {}}]})";
        installed.provider->widgetEntry = WexUI::NowPlayingWidgetEntry{{}, playingTrack(), WexUI::NowPlayingWidgetTheme::artwork};
    }

    static platform::xpc::BusServiceAddress address(const char* name) {
        return platform::xpc::BusServiceAddress::machService(WexBase::BuildIdentity::identifier(name));
    }
    static platform::xpc::BusServiceAddress hostAddress() { return address("Wexlo.WidgetHostInProcessTest"); }

    std::unique_ptr<WidgetHost> start(std::shared_ptr<platform::session::SystemSession> session = nullptr,
                                      WidgetHost::Options::Desktop desktop = {}) {
        return std::make_unique<WidgetHost>(WidgetHost::Options{
            .storeFile = folder.path() / "widgets.json",
            .cacheFolder = folder.path() / "cache",
            .serviceAddress = hostAddress(),
            .helperAddress = address("Wexlo.WidgetHostInProcessTestHelper"),
            .log = WexUI::WexUILog::modernWidget(),
            .entryLoaded = [this](const WidgetInstance& instance, const WidgetRootView& rootView) {
                drawn.push(instance.id + " " + std::to_string(shownState(rootView)));
                if (const auto* nowPlaying = std::get_if<NowPlayingWidgetKitRootView>(&rootView)) {
                    configurations.push(nowPlaying->entry.configuration.description());
                }
            },
            .performed = [this](const std::string& id, const std::optional<std::string>& failure) {
                performed.push(id + (failure ? " failed: " + *failure : " ok"));
            },
            .session = std::move(session),
            .now = [this] { return WexBase::Date::now().addingTimeInterval(wallClockAhead.load()); },
            .desktop = std::move(desktop)});
    }

    WexBase::Value storedWidgets() const {
        std::ifstream file(folder.path() / "widgets.json");
        return WexBase::ValueJSON::read(std::string(std::istreambuf_iterator<char>(file), {}));
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus{folder.path(), ""};
    WidgetTesting::InstalledScriptedProvider installed;
    // Its clock stands still: an override set here stays in force.
    platform::dispatch::ManualClock clock;
    std::shared_ptr<NowPlayingPlaybackStateOverrideStore> overrides = std::make_shared<NowPlayingPlaybackStateOverrideStore>(clock);
    WexBase::SharedInstance<NowPlayingPlaybackStateOverrideStore>::ScopedOverride scope =
        NowPlayingPlaybackStateOverrideStore::sharedInstance().install(overrides);
    WexTesting::Inbox<std::string> drawn;
    WexTesting::Inbox<std::string> configurations;
    // Each press's outcome: "<id> ok" or "<id> failed: <what>".
    WexTesting::Inbox<std::string> performed;
    // Seconds the host's wall clock runs ahead of the real one (time slept).
    std::atomic<double> wallClockAhead = 0;
};

} // namespace

TEST_F(WidgetHostInProcess, APressRunsItsIntentThenReloadsThatWidgetShowingTheOverride) {
    auto host = start();
    EXPECT_EQ(drawn.waitFor(1), std::vector<std::string>{"n1 1"}) << "the start reload draws what the helper says";

    host->perform("n1", std::make_shared<SendNowPlayingCommandAppIntent>(NowPlayingCommandAppEntity(NowPlayingCommand::pause()),
                                                                         playingTrack()));
    // The helper still reports playing; the entry shows the paused override.
    EXPECT_EQ(drawn.waitFor(2), (std::vector<std::string>{"n1 1", "n1 2"}));
    const auto sent = "nowPlayingSendCommand " + NowPlayingCommand::pause().description();
    const auto requests = installed.provider->requests.waitUntil(
        [&](const auto& lines) { return std::find(lines.begin(), lines.end(), sent) != lines.end(); });
    EXPECT_NE(std::find(requests.begin(), requests.end(), sent), requests.end()) << "the intent sends the command";

    // An intent that fails still reloads its widget, and its failure is told.
    host->perform("n1", std::make_shared<SendNowPlayingCommandAppIntent>());
    EXPECT_EQ(drawn.waitFor(3).size(), 3u);
    const auto outcomes = performed.waitFor(2);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0], "n1 ok");
    EXPECT_TRUE(outcomes[1].starts_with("n1 failed: ")) << outcomes[1];
    host.reset();
    EXPECT_EQ(drawn.waitFor(4, std::chrono::milliseconds(200)).size(), 3u) << "nothing reloads after the end";
}

TEST_F(WidgetHostInProcess, TheCachedLastEntryShowsUntilTheFirstTimelineReplacesIt) {
    auto paused = playingTrack();
    paused.playback.state = 2;
    NowPlayingWidgetKitEntry cached;
    cached.content = WexUI::NowPlayingWidgetEntry{{}, paused, WexUI::NowPlayingWidgetTheme::artwork};
    const WidgetEntryCache cache(folder.path() / "cache");
    cache.store("n1", cachedEntryValue(makeRootView(cached, WidgetFamily::systemSmall)));

    auto host = start();
    EXPECT_EQ(drawn.waitFor(2), (std::vector<std::string>{"n1 2", "n1 1"}));
    host.reset();
    // The timeline's entry is the cached one now.
    const auto stored = cache.load("n1");
    ASSERT_TRUE(stored.has_value());
    const auto shown = cachedRootView(*stored, "NowPlayingWidget", WidgetFamily::systemSmall);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shownState(*shown), 1);
}

TEST_F(WidgetHostInProcess, AChosenConfigurationIsStoredAndTheWidgetReloadsWithIt) {
    auto host = start();
    ASSERT_EQ(configurations.waitFor(1).size(), 1u);

    // A value the parameter does not take and a parameter the kind does not have are dropped.
    host->configure("n1", {{"backgroundStyle", "system"}, {"skipInterval", "45"}, {"showPercentage", "true"}});
    const auto shown = configurations.waitFor(2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "(backgroundStyle: system, skipInterval:15)");
    std::ifstream file(folder.path() / "widgets.json");
    const auto stored = WexBase::ValueJSON::read(std::string(std::istreambuf_iterator<char>(file), {}));
    EXPECT_EQ(stored["instances"][0]["intentValues"], WexBase::Value(WexBase::Value::Dictionary{{"backgroundStyle", "system"}}));

    // Nothing it takes: nothing is stored and nothing reloads; an unknown widget is ignored.
    host->configure("n1", {{"skipInterval", "45"}});
    host->configure("n2", {{"skipInterval", "30"}});
    host->configure("n1", {{"skipInterval", "30"}});
    const auto last = configurations.waitFor(3);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[2], "(backgroundStyle: system, skipInterval:30)");
}

// A new user (no widgets.json) finds Batteries and Now Playing placed and
// drawn; a stored list, even an empty one, is never replaced by them.
TEST_F(WidgetHostInProcess, ANewUserFindsBatteriesAndNowPlayingPlacedAndAStoredEmptyListStaysEmpty) {
    std::filesystem::remove(folder.path() / "widgets.json");
    auto host = start();
    const auto lines = drawn.waitUntil([](const auto& lines) {
        const auto has = [&](const std::string& prefix) {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); });
        };
        return has("batteries ") && has("now-playing ");
    });
    EXPECT_EQ(lines.size(), 2u) << "each first widget drawn once at start";
    host.reset();
    const auto stored = storedWidgets()["instances"];
    ASSERT_EQ(stored.arrayValue() ? stored.arrayValue()->size() : 0u, 2u);
    const std::pair<const char*, const char*> expected[] = {{"batteries", "BatteriesWidget"}, {"now-playing", "NowPlayingWidget"}};
    for (std::size_t index = 0; index < 2; ++index) {
        EXPECT_EQ(stored[index]["id"], WexBase::Value(expected[index].first));
        EXPECT_EQ(stored[index]["kind"], WexBase::Value(expected[index].second));
        EXPECT_EQ(stored[index]["family"], WexBase::Value("systemSmall"));
    }

    std::ofstream(folder.path() / "widgets.json") << R"({"instances": []})";
    host = start();
    host.reset();
    EXPECT_EQ(storedWidgets()["instances"], WexBase::Value(WexBase::Value::Array{}));
    EXPECT_EQ(drawn.waitFor(3, std::chrono::milliseconds(200)).size(), 2u) << "nothing more drawn";
}

// The desktop's members over the bus, as the settings application's client
// reaches them: the stored widgets with their values, a chosen widget's
// configuration handed to the desktop with what the store holds, hiding and
// showing.
TEST_F(WidgetHostInProcess, TheBusListsTheStoredWidgetsAndHandsTheDesktopTheChosenOne) {
    WexTesting::Inbox<std::string> opened;
    std::atomic<bool> shown = true;
    auto host = start(nullptr, {.showConfiguration =
                                    [&](const WidgetInstance& instance) {
                                        std::string line = instance.id + " " + instance.kind + " " + description(instance.family);
                                        for (const auto& [name, value] : instance.intentValues) line += " " + name + "=" + value;
                                        opened.push(line);
                                        return true;
                                    },
                                .setShown = [&](bool on) { return shown = on; },
                                .isShown = [&] { return shown.load(); }});
    ASSERT_EQ(configurations.waitFor(1).size(), 1u);
    host->configure("n1", {{"backgroundStyle", "system"}});
    ASSERT_EQ(configurations.waitFor(2).size(), 2u);

    WexUI::WidgetManagerClient client({.host = hostAddress()});
    const auto widgets = client.desktopWidgets();
    ASSERT_TRUE(widgets.has_value());
    EXPECT_EQ(*widgets, (std::vector<WexUI::DesktopWidget>{{"n1", "NowPlayingWidget", "systemSmall", {{"backgroundStyle", "system"}}}}));

    EXPECT_TRUE(client.showConfiguration("n1"));
    EXPECT_EQ(opened.waitFor(1), std::vector<std::string>{"n1 NowPlayingWidget systemSmall backgroundStyle=system"});
    EXPECT_FALSE(client.showConfiguration("n2")) << "an unknown widget";
    EXPECT_EQ(opened.waitFor(2, std::chrono::milliseconds(200)).size(), 1u);

    EXPECT_EQ(client.areWidgetsShown(), true);
    EXPECT_EQ(client.setWidgetsShown(false), false);
    EXPECT_EQ(client.areWidgetsShown(), false);
    host.reset();
    EXPECT_EQ(client.areWidgetsShown(), std::nullopt) << "no host, no answer";
}

TEST_F(WidgetHostInProcess, ChosenDevicesAreStoredByIdAndOfferedWithTheStoredOnesSelected) {
    const auto device = [](std::string id, WexFoundation::DeviceKind kind, std::optional<std::string> counterpart) {
        WexFoundation::Device result;
        result.id = std::move(id);
        result.kind = kind;
        result.name = "Name " + result.id;
        result.counterpartId = std::move(counterpart);
        return result;
    };
    installed.provider->tree.devices = {
        {WexCore::DeviceFeedKind::headset, device("H", WexFoundation::DeviceKind::headset, "H-old")},
        {WexCore::DeviceFeedKind::mobile, device("P", WexFoundation::DeviceKind::mobile, std::nullopt)}};
    // Stored under the headset's older id, and a device that is gone.
    std::ofstream(folder.path() / "widgets.json") << R"({"instances": [{"id": "b1", "kind": "BatteriesWidget",)"
                                                     R"( "family": "systemMedium", "entities": {"devices": ["H-old", "gone"]}}]})";
    const auto storedDevices = [this] {
        std::ifstream file(folder.path() / "widgets.json");
        return WexBase::ValueJSON::read(std::string(std::istreambuf_iterator<char>(file), {}))["instances"][0]["entities"]["devices"];
    };
    auto host = start();
    ASSERT_EQ(drawn.waitFor(1).size(), 1u);

    WexTesting::Inbox<std::vector<WidgetEntitySelection>> offered;
    host->suggestEntities("b1", [&](std::vector<WidgetEntitySelection> selections) { offered.push(std::move(selections)); });
    host->suggestEntities("unknown", [&](std::vector<WidgetEntitySelection> selections) { offered.push(std::move(selections)); });
    const auto first = offered.waitFor(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (std::vector<WidgetEntitySelection>{
                            {"devices", "Devices", {{"H", "Name H", true}, {"P", "Name P", false}}},
                            {"deviceTypes",
                             "Device Types",
                             {{"headset", "ZorPods and other headsets", false},
                              {"mobile", "iPhones, iPads, and Dovez Watch", false},
                              {"accessory", "Keyboards and mice", false},
                              {"host", "This Computer", false},
                              {"mac", "Other Computers", false}}}}));

    // Duplicates dropped; the widget reloads with the choice stored.
    host->configureEntities("b1", "devices", {"P", "H", "P"});
    ASSERT_EQ(drawn.waitFor(2).size(), 2u);
    EXPECT_EQ(storedDevices(), WexBase::Value(WexBase::Value::Array{"P", "H"}));

    // Refused: a parameter the kind lacks, too many ids, an empty id; then one that passes.
    host->configureEntities("b1", "controls", {"headset"});
    host->configureEntities("b1", "devices", std::vector<std::string>(65, "P"));
    host->configureEntities("b1", "devices", {"H", ""});
    host->configureEntities("b1", "devices", {"H"});
    const auto reloads = drawn.waitFor(3);
    ASSERT_EQ(reloads.size(), 3u);
    host.reset();
    EXPECT_EQ(drawn.values().size(), 3u) << "only the last choice reloads";
    EXPECT_EQ(storedDevices(), WexBase::Value(WexBase::Value::Array{"H"}));
}

// The bus's ResetWidgets (the settings' Reset Widgets): every stored
// widget's values and entities go, beyond the 64 shown too, under the
// store's lock; the widgets stay placed and redraw with their defaults.
TEST_F(WidgetHostInProcess, ResettingPutsEveryStoredConfigurationBackToItsDefaultsAndRedraws) {
    std::string instances = R"({"id": "n1", "kind": "NowPlayingWidget", "family": "systemSmall",)"
                            R"( "intentValues": {"backgroundStyle": "system", "skipInterval": "30"}},)"
                            R"({"id": "b1", "kind": "BatteriesWidget", "family": "systemMedium",)"
                            R"( "intentValues": {"showPercentage": "true"}, "entities": {"devices": ["H"]}})";
    for (int index = 0; index < 64; ++index) {
        instances += R"(, {"id": "z)" + std::to_string(index) + R"(", "kind": "NowPlayingWidget", "family": "systemSmall",)"
                     R"( "intentValues": {"skipInterval": "30"}})";
    }
    std::ofstream(folder.path() / "widgets.json") << R"({"instances": [)" + instances + "]}";
    const auto shows = [this](const std::string& configuration) {
        const auto shown = configurations.waitUntil([&](const auto& lines) { return !lines.empty() && lines.back() == configuration; });
        return !shown.empty() && shown.back() == configuration;
    };
    auto host = start();
    const auto first = drawn.waitFor(64).size();
    ASSERT_EQ(first, 64u) << "every shown widget draws";
    ASSERT_TRUE(shows("(backgroundStyle: system, skipInterval:30)") || shows("(backgroundStyle: artwork, skipInterval:30)"));

    WexUI::WidgetManagerClient client({.host = hostAddress()});
    EXPECT_TRUE(client.resetWidgets());
    const auto stored = storedWidgets()["instances"];
    ASSERT_NE(stored.arrayValue(), nullptr);
    ASSERT_EQ(stored.arrayValue()->size(), 66u) << "every widget stays placed";
    for (const auto& instance : *stored.arrayValue()) {
        EXPECT_EQ(instance["intentValues"], WexBase::Value(WexBase::Value::Dictionary{})) << WexBase::ValueJSON::write(instance);
        EXPECT_EQ(instance["entities"], WexBase::Value(WexBase::Value::Dictionary{})) << WexBase::ValueJSON::write(instance);
    }
    EXPECT_EQ(drawn.waitFor(128).size(), 128u) << "every shown widget redraws";
    // Each of the 63 shown Now Playing widgets drew twice.
    const auto lines = configurations.waitFor(126);
    ASSERT_EQ(lines.size(), 126u);
    EXPECT_EQ(std::count(lines.end() - 63, lines.end(), "(backgroundStyle: artwork, skipInterval:15)"), 63)
        << "the Now Playing widgets redraw with the defaults";
    const auto widgets = client.desktopWidgets();
    ASSERT_TRUE(widgets.has_value());
    for (const auto& widget : *widgets) EXPECT_TRUE(widget.intentValues.empty()) << widget.id;
}

TEST_F(WidgetHostInProcess, WakingFromSleepReloadsAWidgetWhoseDatePassed) {
    WexTesting::LogindMock logind;
    const auto prepareForSleep = [&](bool start) {
        logind.emitManagerSignal("PrepareForSleep", start ? "[<true>]" : "[<false>]");
    };
    const platform::dispatch::DispatchQueue sessionEvents("WidgetHostTestSession");
    // A schema no machine has: GSettings stays closed, so GIO's own session-bus
    // connection (which raises SIGTERM when the bus ends) is never opened.
    const auto session =
        platform::session::makeLinuxSystemSession({.queue = &sessionEvents, .notificationsSchema = "org.wexlo.test.none"});
    // The sleep events the session delivered: a signal that must change
    // nothing is checked only once it has arrived.
    WexTesting::Inbox<bool> sleeps;
    const auto heard = session->observe([&](const platform::session::SessionEvent& event) {
        if (const auto* sleep = std::get_if<platform::session::SessionEvent::PrepareForSleep>(&event.change)) sleeps.push(sleep->start);
    });

    // Two widgets reload one after the other on the host's queue: once n2
    // has drawn, n1's policy has been set on the clock before the jump.
    std::ofstream(folder.path() / "widgets.json") << R"({"instances": [
        {"id": "n1", "kind": "NowPlayingWidget", "family": "systemSmall", "intentValues": {}},
        {"id": "n2", "kind": "NowPlayingWidget", "family": "systemSmall", "intentValues": {}}]})";
    const auto n1Draws = [this](std::size_t count, std::chrono::milliseconds bound) {
        const auto counted = [](const std::vector<std::string>& lines) {
            return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), "n1 1"));
        };
        return counted(drawn.waitUntil([&](const auto& lines) { return counted(lines) >= count; }, bound));
    };
    auto host = start(session);
    ASSERT_EQ(drawn.waitFor(2), (std::vector<std::string>{"n1 1", "n2 1"})) << "playing: due an hour after the entry";

    // Two hours pass asleep; going to sleep reloads nothing, waking reloads n1.
    wallClockAhead = 7200;
    prepareForSleep(true);
    ASSERT_EQ(sleeps.waitFor(1), std::vector<bool>{true});
    EXPECT_EQ(n1Draws(2, std::chrono::milliseconds(200)), 1u);
    prepareForSleep(false);
    EXPECT_EQ(n1Draws(2, std::chrono::seconds(10)), 2u);

    // Waking again before n1's new date reloads it not again.
    prepareForSleep(false);
    ASSERT_EQ(sleeps.waitFor(3).size(), 3u);
    EXPECT_EQ(n1Draws(3, std::chrono::milliseconds(200)), 2u);
    host.reset();
    EXPECT_TRUE(logind.stop());
}
