// The tray's menu and devices window offscreen, as a user meets them: the
// entries in order, clicks that reach the handlers, device lines with their
// batteries kept plain, and the list following the feeds' events.

#include "helper/Tray/HelperTray.hpp"
#include "helper/Tray/TrayDeviceList.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace WexloHelper {
namespace {

using WexFoundation::Battery;
using WexFoundation::Device;

Device device(std::string id, std::string name, std::vector<Battery> batteries = {}) {
    Device made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.batteries = std::move(batteries);
    return made;
}

struct TrayFixture {
    std::map<std::string, int> calls;
    std::unique_ptr<HelperTray> tray = HelperTray::makeWithoutIcon({
        .openSettings = [this] { ++calls["settings"]; },
        .showHelp = [this] { ++calls["help"]; },
        .quit = [this] { ++calls["quit"]; },
    });

    // The menu's entries as "objectName:text", separators as "-".
    std::vector<std::string> entries() const {
        std::vector<std::string> listed;
        for (const auto* action : tray->menu().actions()) {
            listed.push_back(action->isSeparator() ? "-" : action->objectName().toStdString() + ":" + action->text().toStdString());
        }
        return listed;
    }

    // Opens the menu and clicks the entry, as a user would.
    void click(const char* name) {
        auto& menu = tray->menu();
        menu.popup(QPoint(10, 10));
        ASSERT_TRUE(WexTesting::waitFor([&] { return menu.isVisible(); }));
        auto* action = WexTesting::find<QAction>(&menu, name);
        ASSERT_NE(action, nullptr) << name;
        // The action triggers on the release, before the click returns.
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
        menu.hide();
    }
};

TEST(HelperTray, MenuListsItsEntriesAndEachClickReachesItsHandler) {
    TrayFixture fixture;
    EXPECT_FALSE(fixture.tray->hasIcon());
    EXPECT_EQ(fixture.entries(), (std::vector<std::string>{"trayNoDevices:No Devices", "-", "trayShowDevices:Show Devices",
                                                           "traySettings:Settings…", "trayHelp:Help", "-",
                                                           "trayQuit:Quit Wexlo"}));
    struct Case {
        const char* entry;
        std::map<std::string, int> calls;
    };
    const std::vector<Case> cases = {
        {"traySettings", {{"settings", 1}}},
        {"trayHelp", {{"settings", 1}, {"help", 1}}},
        {"trayQuit", {{"settings", 1}, {"help", 1}, {"quit", 1}}},
        // A device line is there to read: clicking it does nothing.
        {"trayNoDevices", {{"settings", 1}, {"help", 1}, {"quit", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        fixture.click(c.entry);
        EXPECT_EQ(fixture.calls, c.calls);
    }
}

TEST(HelperTray, DevicesShowWithTheirBatteriesAsPlainText) {
    TrayFixture fixture;
    const auto buds = device("A", "Tom & Jerry's <b>Pods</b>",
                             {Battery(Battery::Position::leftBud, 0.8, false), Battery(Battery::Position::rightBud, 0.754, false),
                              Battery(Battery::Position::chargingCase, 0.4, true)});
    const auto mouse = device("B", "Mouse", {Battery(Battery::Position::main, 1.0, false)});
    const auto phone = device("C", "Phone");
    fixture.tray->setDevices({buds, mouse, phone});

    const std::string budsLine = "Tom & Jerry's <b>Pods</b> — Left 80 %, Right 75 %, Case 40 %";
    EXPECT_EQ(HelperTray::deviceLine(buds), budsLine);
    // In the menu "&" is doubled so that it shows as itself, never as a shortcut.
    EXPECT_EQ(fixture.entries(), (std::vector<std::string>{"trayDevice:Tom && Jerry's <b>Pods</b> — Left 80 %, Right 75 %, Case 40 %",
                                                           "trayDevice:Mouse — 100 %", "trayDevice:Phone", "-",
                                                           "trayShowDevices:Show Devices", "traySettings:Settings…",
                                                           "trayHelp:Help", "-", "trayQuit:Quit Wexlo"}));
    for (const auto* action : fixture.tray->menu().actions()) {
        if (action->objectName() == "trayDevice") {
            EXPECT_FALSE(action->isEnabled());
        }
    }

    // "Show Devices" opens the window with the same lines, as they are.
    auto& window = fixture.tray->devicesWindow();
    EXPECT_FALSE(window.isVisible());
    fixture.click("trayShowDevices");
    ASSERT_TRUE(WexTesting::waitFor([&] { return window.isVisible(); }));
    ASSERT_EQ(window.count(), 3);
    EXPECT_EQ(window.item(0)->text().toStdString(), budsLine);
    EXPECT_EQ(window.item(2)->text().toStdString(), "Phone");

    // Emptied again: the placeholder is back, in the window too.
    fixture.tray->setDevices({});
    EXPECT_EQ(fixture.entries().front(), "trayNoDevices:No Devices");
    EXPECT_EQ(window.count(), 0);
    window.hide();
}

TEST(TrayDeviceList, FollowsFoundChangedAndLostDevicesPerFeed) {
    using WexCore::DeviceEventKind;
    using WexCore::DeviceFeedKind;
    TrayDeviceList list;
    const auto names = [&] {
        std::vector<std::string> listed;
        for (const auto& entry : list.devices()) listed.push_back(entry.defaultDisplayName());
        return listed;
    };
    list.apply({.feed = DeviceFeedKind::accessory, .event = DeviceEventKind::found, .devices = {device("k", "Keyboard")}});
    list.apply({.feed = DeviceFeedKind::headset, .event = DeviceEventKind::found, .devices = {device("z", "Zed Pods")}});
    list.apply({.feed = DeviceFeedKind::headset, .event = DeviceEventKind::found, .devices = {device("a", "Alpha Pods")}});
    // The same id in another feed is another device.
    list.apply({.feed = DeviceFeedKind::mobile, .event = DeviceEventKind::found, .devices = {device("a", "Phone")}});
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha Pods", "Zed Pods", "Phone", "Keyboard"}));

    list.apply({.feed = DeviceFeedKind::headset, .event = DeviceEventKind::changed,
                .devices = {device("z", "Zed Pods"), device("z", "Zed Pods", {Battery(Battery::Position::main, 0.5, false)})}});
    ASSERT_EQ(list.devices()[1].batteries.size(), 1u);
    list.apply({.feed = DeviceFeedKind::headset, .event = DeviceEventKind::lost, .devices = {device("a", "Alpha Pods")}});
    list.apply({.feed = DeviceFeedKind::headset, .event = DeviceEventKind::lost, .devices = {}});
    EXPECT_EQ(names(), (std::vector<std::string>{"Zed Pods", "Phone", "Keyboard"}));
}

} // namespace
} // namespace WexloHelper
