// What a user sees of the real WexloHelper on a desktop: the helper on a
// display (Xvfb) and a private session bus with a tray (a
// StatusNotifierWatcher played by python3-dbusmock), over a private system
// bus with python3-dbusmock's BlueZ. Windows are found as the X server lists
// them (xwininfo), the tray is reached as a panel reaches it.

#include "helper/tests/HelperProcessFixture.hpp"
#include "helper/tests/PanelTrayFixture.hpp"

#include "helper/Localization/HelperStrings.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/bluez/BluezFake.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace HelperDesktop {
namespace {

using WexloHelperTesting::HelperChild;
using WexloHelperTesting::liveDevice;
using WexTesting::BusKind;
using WexTesting::callOnBus;

const std::string kHeadsetAddress = "40:00:00:00:00:01";

class HelperDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/xwininfo")) {
            GTEST_SKIP() << "no Xvfb or xwininfo on this machine";
        }
        environment.set("WEXLO_HOME", (folder.path() / "home").string());
        environment.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (folder.path() / "no-usbmuxd.sock").string());
        environment.set("PULSE_SERVER", "unix:" + (folder.path() / "no-sound-server").string());
        environment.set("WAYLAND_DISPLAY", std::nullopt);
        environment.set("INVOCATION_ID", std::nullopt);
        environment.set("QT_QPA_PLATFORM", "xcb");

        // A display of the test's own: the server picks a free one and says it.
        const auto name = WexloHelperTesting::startOwnDisplay(display);
        ASSERT_FALSE(name.empty()) << "Xvfb said no display";
        displayName = name;
        environment.set("DISPLAY", displayName);

        // BlueZ before the session bus: the classic service the bus starts
        // inherits the system bus's address.
        bluez.emplace();
        bluez->addAdapter();
        std::filesystem::create_directories(folder.path() / "bus");
        bus.emplace(folder.path() / "bus", WEXLO_DBUS_SERVICE_DIRECTORY);
        // The panel's tray: a watcher with a host registered.
        ASSERT_NO_FATAL_FAILURE(WexloHelperTesting::fakePanelTray(watcher));
    }
    void TearDown() override {
        if (helper && ::kill(helper->process.pid, 0) == 0) {
            ::kill(helper->process.pid, SIGTERM);
            EXPECT_EQ(helper->exitStatus(), 0) << helper->output;
        }
        helper.reset();
        watcher.reset();
        if (bus) EXPECT_TRUE(bus->stop());
        bluez.reset();
        WexloHelperTesting::endOwnDisplay(display);
    }

    // Starts the helper as its user unit does. Qt's D-Bus tray leaves
    // allocations unfreed at exit, which the leak check would report as the
    // helper's own (the sanitized tree's offscreen tests check its leaks).
    void startHelper() {
        helper.emplace("launchAgent", std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"});
        ASSERT_TRUE(WexloHelperTesting::helperNameHeldBy(helper->process.pid, 60s)) << helper->output;
    }

    // Waits (bounded) for the condition, taking the helper's output off its pipe meanwhile.
    bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 60s) {
        return WexTesting::waitUntil(
            [&] {
                if (helper) helper->readAvailable();
                return condition();
            },
            bound);
    }

    // What xwininfo says of the display's windows (with the arguments); empty when it fails.
    std::string windows(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"/usr/bin/xwininfo", "-display", displayName});
        const auto run = platform::posix::ChildProcess::run({.arguments = arguments}, {.timeLimit = 30s});
        return run.status.exited() && run.status.value == 0 ? run.output : std::string();
    }
    // Whether a window with this name is on the display, and whether it is mapped.
    bool hasWindowNamed(const std::string& name) const {
        return windows({"-root", "-tree"}).find("\"" + name + "\"") != std::string::npos;
    }
    bool windowShown(const std::string& name) const {
        return windows({"-name", name}).find("Map State: IsViewable") != std::string::npos;
    }

    // The tray item's service, once the helper has registered it with the watcher.
    std::optional<std::string> trayItem() {
        std::optional<std::string> service;
        eventually([&] { return (service = WexloHelperTesting::registeredTrayItem()).has_value(); });
        return service;
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    WexTesting::SpawnedChild display{};
    std::string displayName;
    std::optional<WexTesting::BluezFake> bluez;
    std::optional<WexTesting::PrivateSessionBus> bus;
    std::optional<WexTesting::DBusMock> watcher;
    std::optional<HelperChild> helper;
};

// One suite per test: ctest runs each suite in a process of its own.
class HelperDesktopActionHUD : public HelperDesktopTest {};
class HelperDesktopTrayClick : public HelperDesktopTest {};

// A headset connected when the helper starts shows no HUD; its disconnect
// and its reconnect each show the action HUD with its name and the event
// (both events are on by default), as the HUD window's name tells the
// desktop.
TEST_F(HelperDesktopActionHUD, ADisconnectAndAReconnectOfTheHeadsetEachShowTheActionHUD) {
    (void)bluez->addConnectedHeadset(kHeadsetAddress, "Buds");
    startHelper();
    ASSERT_TRUE(eventually([] { return liveDevice("Buds").has_value(); })) << helper->output;
    using Texts = WexFoundation::LocalizedStrings;
    const std::string disconnected = "Buds, " + Texts::ACTION_HUD_EVENT_BLUETOOTH_DISCONNECTED();
    const std::string connected = "Buds, " + Texts::ACTION_HUD_EVENT_BLUETOOTH_CONNECTED();
    EXPECT_FALSE(hasWindowNamed(connected)) << "a headset found connected at the start is no new connection";

    bluez->disconnectDevice(kHeadsetAddress);
    EXPECT_TRUE(eventually([&] { return hasWindowNamed(disconnected); })) << windows({"-root", "-tree"}) << helper->output;
    bluez->connectDevice(kHeadsetAddress);
    EXPECT_TRUE(eventually([&] { return hasWindowNamed(connected); })) << windows({"-root", "-tree"}) << helper->output;
}

// The desktop's Activate (a left click on the icon) opens the devices window.
TEST_F(HelperDesktopTrayClick, ALeftClickOnTheIconOpensTheDevicesWindow) {
    startHelper();
    const auto service = trayItem();
    ASSERT_TRUE(service) << helper->output;
    const std::string title = WexloHelper::HelperStrings::trayDevicesWindowTitle();
    EXPECT_FALSE(windowShown(title)) << "nothing opened it yet";
    callOnBus(BusKind::session, *service, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"int32 20", "int32 10"});
    EXPECT_TRUE(eventually([&] { return windowShown(title); })) << windows({"-root", "-tree"}) << helper->output;
}

} // namespace
} // namespace HelperDesktop
