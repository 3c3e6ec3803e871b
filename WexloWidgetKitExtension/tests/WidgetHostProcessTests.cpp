// The headless wexlo-widgets process on a private session bus: it reloads a
// stored widget at start, on a ReloadTimelines call and when the helper
// returns, writing the widget's last entry to the cache, and ends with
// status 0 on SIGTERM.

#include "WexloWidgetKitExtension/Host/WidgetEntryCache.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHostService.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexUI/Shell/WidgetManagerClient.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"

#include "platform/xpc/XPCClient.hpp"

#include "WexBase/ValueJSON.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace WexloWidgetKitExtension;
using namespace std::chrono_literals;
using platform::xpc::XPCObject;

namespace {

// One run's home with its stored widgets, a private session bus, and an X
// display announced or none (headless).
struct HostHome {
    explicit HostHome(const std::string& widgetsJson, std::optional<std::string> display = std::nullopt) {
        std::filesystem::create_directories(home / "config");
        std::filesystem::create_directories(folder.path() / "bus");
        environment.set("WEXLO_HOME", home.string());
        environment.set("DISPLAY", display);
        environment.set("WAYLAND_DISPLAY", std::nullopt);
        std::ofstream(home / "config" / "widgets.json") << widgetsJson;
        bus.emplace(folder.path() / "bus", "");
    }

    // Starts the host; its pid (-1 when it could not start).
    pid_t startHost() const {
        const auto child = WexTesting::spawnWithOutput({WEXLO_WIDGETS_HOST});
        if (child.output >= 0) close(child.output);
        return child.pid;
    }

    WexTesting::TemporaryFolder folder;
    const std::filesystem::path home = folder.path() / "home";
    WexTesting::ScopedEnvironment environment;
    std::optional<WexTesting::PrivateSessionBus> bus;
};

// Sends the signal; the host must end with status 0.
void expectEndsCleanlyOn(pid_t pid, int signal) {
    ASSERT_EQ(kill(pid, signal), 0);
    const auto status = WexTesting::waitForExit(pid, 20s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

} // namespace

TEST(WidgetHostProcess, ReloadsAStoredWidgetAtStartAndOnABusCallAndEndsCleanlyOnSIGTERM) {
    HostHome setup(R"({"instances": [{"id": "w1", "kind": "BatteriesWidget", "family": "systemMedium",)"
                   R"( "intentValues": {"showPercentage": "true"}, "entities": {}},)"
                   R"( {"id": "n1", "kind": "NowPlayingWidget", "family": "systemSmall", "intentValues": {"backgroundStyle": "system"}}]})");
    const pid_t host = setup.startHost();
    ASSERT_GT(host, 0);
    const WidgetEntryCache cache(setup.home / "cache" / "widgets");
    const auto cached = [&] { return cache.load("w1").has_value(); };
    ASSERT_TRUE(WexTesting::waitUntil(cached)) << "the start reload writes the entry";
    // Without a helper the entry carries the reason.
    EXPECT_EQ((*cache.load("w1"))["errorMessage"], WexBase::Value("Failed to communicate with Wexlo"));
    ASSERT_TRUE(WexTesting::waitUntil([&] { return cache.load("n1").has_value(); }));
    cache.remove("w1");

    platform::xpc::XPCClient client(WidgetHostService::address(), {});
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        client.connect();
        return client.serviceObject().has_value();
    })) << "the host serves its name";
    client.serviceObject()->call(std::string(WidgetHostService::kReloadTimelinesMember), {XPCObject::string("BatteriesWidget")}, 10s);
    EXPECT_TRUE(WexTesting::waitUntil(cached)) << "the bus call reloads the widget";
    client.invalidate();
    cache.remove("w1");

    // The helper returning reloads every widget.
    auto helper = std::make_shared<WexUI::FakeHelper>();
    helper->setNowPlayingWidgetEntry(WexUI::NowPlayingWidgetEntry{.date = WexBase::Date{700000000}});
    helper->serve(platform::xpc::BusServiceAddress::machService(WexFoundation::kHelperAppBundleID()));
    EXPECT_TRUE(WexTesting::waitUntil(cached)) << "the helper's return reloads the widget";
    // The helper answers: the entry carries the widget's stored configuration.
    EXPECT_TRUE(WexTesting::waitUntil([&] {
        const auto entry = cache.load("n1");
        return entry && (*entry)["content"].dictionaryValue() &&
               (*entry)["configuration"]["backgroundStyle"] == WexBase::Value("system");
    })) << cache.load("n1")->description();

    expectEndsCleanlyOn(host, SIGTERM);
    helper->stopServing();
    EXPECT_TRUE(setup.bus->stop());
}

// A new user (no widgets.json) on a desktop (offscreen here): the host
// places Batteries and Now Playing and shows them; through the settings
// application's client the widgets are listed, a chosen one's configuration
// opens, and they hide and show; SIGINT ends it with 0.
TEST(WidgetHostProcess, ANewUserSeesTheFirstWidgetsWhoseConfigurationOpens) {
    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_HOME", (folder.path() / "home").string());
    environment.set("DISPLAY", ":0");
    environment.set("WAYLAND_DISPLAY", std::nullopt);
    environment.set("QT_QPA_PLATFORM", "offscreen");
    std::filesystem::create_directories(folder.path() / "bus");
    WexTesting::PrivateSessionBus bus(folder.path() / "bus", "");

    auto child = WexTesting::spawnWithOutput({WEXLO_WIDGETS_HOST});
    ASSERT_GT(child.pid, 0);
    close(child.output);
    WexUI::WidgetManagerClient client({});
    std::optional<std::vector<WexUI::DesktopWidget>> widgets;
    ASSERT_TRUE(WexTesting::waitUntil([&] { return (widgets = client.desktopWidgets()).has_value(); })) << "the host serves its name";
    EXPECT_EQ(*widgets, (std::vector<WexUI::DesktopWidget>{{"batteries", "BatteriesWidget", "systemSmall", {}},
                                                           {"now-playing", "NowPlayingWidget", "systemSmall", {}}}));
    const WidgetEntryCache cache(folder.path() / "home" / "cache" / "widgets");
    EXPECT_TRUE(WexTesting::waitUntil([&] { return cache.load("batteries") && cache.load("now-playing"); }))
        << "both are drawn at start";
    EXPECT_EQ(client.areWidgetsShown(), true);
    EXPECT_TRUE(client.showConfiguration("now-playing"));
    EXPECT_FALSE(client.showConfiguration("unknown"));
    EXPECT_EQ(client.setWidgetsShown(false), false);
    EXPECT_EQ(client.areWidgetsShown(), false);
    EXPECT_EQ(client.setWidgetsShown(true), true);

    ASSERT_EQ(kill(child.pid, SIGINT), 0);
    const auto status = WexTesting::waitForExit(child.pid, 20s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(bus.stop());
}

// A store crowded with widgets (the 1 MiB file holds thousands): the host
// shows the first 64 and ends within 2 s of SIGTERM, its queued reloads
// dropped rather than worked off.
TEST(WidgetHostProcess, ACrowdedStoreShowsItsFirstWidgetsAndEndsPromptlyOnSIGTERM) {
    std::string json = R"({"instances": [)";
    for (int i = 0; i < 5000; ++i) {
        json += (i ? ", " : "") + std::string(R"({"id": "w)") + std::to_string(i) +
                R"(", "kind": "BatteriesWidget", "family": "systemMedium"})";
    }
    HostHome setup(json + "]}");
    const pid_t host = setup.startHost();
    ASSERT_GT(host, 0);
    const WidgetEntryCache cache(setup.home / "cache" / "widgets");
    ASSERT_TRUE(WexTesting::waitUntil([&] { return cache.load("w1").has_value(); })) << "the start reloads run";

    ASSERT_EQ(kill(host, SIGTERM), 0);
    const auto status = WexTesting::waitForExit(host, 2s);
    ASSERT_TRUE(status) << "still running 2 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    std::size_t cached = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(setup.home / "cache" / "widgets")) ++cached;
    EXPECT_LE(cached, 64u);
    EXPECT_FALSE(cache.load("w64").has_value()) << "the 65th widget is not shown";
    EXPECT_TRUE(setup.bus->stop());
}

// Without a session bus the host cannot serve: headless or with a display,
// it says so on one line and ends with status 1.
TEST(WidgetHostProcess, WithoutASessionBusItSaysSoAndEndsWithStatus1) {
    for (const std::optional<std::string>& display : {std::optional<std::string>(), std::optional<std::string>(":0")}) {
        WexTesting::TemporaryFolder folder;
        WexTesting::ScopedEnvironment environment;
        environment.set("WEXLO_HOME", (folder.path() / "home").string());
        environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        environment.set("DISPLAY", display);
        environment.set("WAYLAND_DISPLAY", std::nullopt);
        environment.set("QT_QPA_PLATFORM", "offscreen");
        const auto child = WexTesting::spawnWithOutput({"/bin/sh", "-c", "exec '" WEXLO_WIDGETS_HOST "' 2>&1"});
        ASSERT_GT(child.pid, 0);
        const auto output = WexTesting::readOutput(child.output, 60s);
        close(child.output);
        const auto status = WexTesting::waitForExit(child.pid, 20s);
        ASSERT_TRUE(status) << display.value_or("headless");
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << " " << display.value_or("headless");
        ASSERT_TRUE(output);
        EXPECT_NE(output->find("wexlo-widgets: cannot serve the widgets: No session bus"), std::string::npos) << *output;
    }
}

// The dump draws the entry offscreen and writes it beside the caller as
// <kind>-<family>.png, at the family's size, naming it in the JSON.
TEST(WidgetHostProcess, DumpWritesTheEntrysPictureAtItsFamilySize) {
    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_HOME", (folder.path() / "home").string());
    environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const auto run = WexTesting::runUntilOutputCloses(
        {"/bin/sh", "-c", "cd '" + folder.path().string() + "' && exec '" WEXLO_WIDGETS_HOST "' --dump BatteriesWidget systemMedium"}, 60s);
    ASSERT_TRUE(run.output.has_value());
    const auto picture = folder.path() / "BatteriesWidget-systemMedium.png";
    const auto dump = WexBase::ValueJSON::read(*run.output);
    EXPECT_EQ(dump["image"], WexBase::Value(picture.string()));

    // The PNG signature, then the header chunk's width and height (big-endian).
    std::ifstream file(picture, std::ios::binary);
    std::vector<unsigned char> bytes(24);
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(bytes.data()), 24)) << "no picture at " << picture;
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8),
              (std::vector<unsigned char>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    const auto bigEndian = [&](int at) { return (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]; };
    EXPECT_EQ(bigEndian(16), 364);
    EXPECT_EQ(bigEndian(20), 170);
}

// A running helper's headset, dumped in the medium family with its chosen
// control, and drawn at that family's size.
TEST(WidgetHostProcess, DumpShowsTheHelpersHeadset) {
    WexTesting::TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "bus");
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_HOME", (folder.path() / "home").string());
    WexTesting::PrivateSessionBus bus(folder.path() / "bus", "");
    WexFoundation::Device headset;
    headset.id = "H1";
    headset.name = "Zor Buds";
    headset.currentListeningMode = WexFoundation::ListeningMode::transparency;
    auto helper = std::make_shared<WexUI::FakeHelper>();
    helper->setWidgetEntry(WexUI::ZorPodsWidgetEntryV2{WexBase::Date{700000000}, WexUI::DeviceViewModel(headset), nullptr, false, true});
    helper->serve(platform::xpc::BusServiceAddress::machService(WexFoundation::kHelperAppBundleID()));

    const auto run = WexTesting::runUntilOutputCloses({"/bin/sh", "-c",
                                                       "cd '" + folder.path().string() + "' && exec '" WEXLO_WIDGETS_HOST
                                                       "' --dump ZorPodsWidget systemMedium --config '{\"controls\":\"none\"}'"},
                                                      60s);
    ASSERT_TRUE(run.output.has_value());
    const auto dump = WexBase::ValueJSON::read(*run.output);
    EXPECT_EQ(dump["kind"], WexBase::Value("ZorPodsWidget"));
    EXPECT_EQ(dump["reload"], WexBase::Value("never"));
    EXPECT_EQ(dump["entry"]["device"]["id"], WexBase::Value("H1"));
    EXPECT_EQ(dump["entry"]["device"]["listeningMode"], WexBase::Value("transparency"));
    EXPECT_EQ(dump["entry"]["isPlaceholder"], WexBase::Value(false));
    EXPECT_EQ(dump["entry"]["configuration"], WexBase::Value("(controls: None)"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "ZorPodsWidget-systemMedium.png"));
    helper->stopServing();
    EXPECT_TRUE(bus.stop());
}

// With a display announced the host runs its event loop and shows the
// widgets (on the offscreen platform here); it still keeps the cache and
// ends in order with status 0 on SIGTERM.
TEST(WidgetHostProcess, WithADisplayItShowsTheWidgetsAndEndsCleanlyOnSIGTERM) {
    HostHome setup(R"({"instances": [{"id": "w1", "kind": "BatteriesWidget", "family": "systemMedium", "intentValues": {}}]})", ":0");
    setup.environment.set("QT_QPA_PLATFORM", "offscreen");
    const pid_t host = setup.startHost();
    ASSERT_GT(host, 0);
    const WidgetEntryCache cache(setup.home / "cache" / "widgets");
    ASSERT_TRUE(WexTesting::waitUntil([&] { return cache.load("w1").has_value(); })) << "the start reload writes the entry";

    expectEndsCleanlyOn(host, SIGTERM);
    EXPECT_TRUE(setup.bus->stop());
}
