// The advisories in the tray over python-dbusmock's BlueZ and NetworkManager
// on a private system bus: with Host Swap on and a radio off its advisory
// shows, and its button switches the radio on (Bluetooth through BlueZ's
// adapter, Wi-Fi through NetworkManager), after which it goes; without
// NetworkManager the Wi-Fi advisory has no button; with Host Swap off,
// Bluetooth off shows the plain advisory.

#include "helper/Advisories/HelperAdvisories.hpp"
#include "helper/Tray/HelperTray.hpp"
#include "helper/Tray/TrayDeviceModel.hpp"

#include "platform/network/WiFiPower.hpp"
#include "testing/NetworkManagerMock.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <fstream>

namespace WexloHelper {
namespace {

struct AdvisoryTray {
    TrayDeviceModel devices;
    std::unique_ptr<HelperTray> tray = HelperTray::makeWithoutIcon({}, devices);
    std::shared_ptr<WexFoundation::TracksChanges<bool>> hostSwap = WexFoundation::TracksChanges<bool>::make(true);
    HelperAdvisories advisories;
    WexBase::Cancellable shown;

    explicit AdvisoryTray(std::shared_ptr<platform::network::WiFiPower> wifi = nullptr)
        : advisories({.multiHostEnabled = hostSwap, .wifi = std::move(wifi), .isVirtualMachine = [] { return false; }}) {
        advisories.activate();
        shown = advisories.observeAdvisory([this](const auto& advisory) { tray->showAdvisory(advisory); });
    }

    // The advisory's entries as "objectName:text" ("" when there is none).
    std::vector<std::string> entries() const {
        std::vector<std::string> listed;
        for (const auto* action : tray->menu().actions()) {
            if (action->objectName().startsWith("trayAdvisory"))
                listed.push_back(action->objectName().toStdString() + ":" + action->text().toStdString());
        }
        return listed;
    }
    bool shows(const std::vector<std::string>& expected) const {
        return WexTesting::waitFor([&] { return entries() == expected; }, std::chrono::seconds(20));
    }
    std::string message() const {
        const auto* title = WexTesting::find<QAction>(&tray->menu(), "trayAdvisory");
        return title ? title->toolTip().toStdString() : std::string();
    }
    void clickButton() {
        auto& menu = tray->menu();
        menu.popup(QPoint(10, 10));
        ASSERT_TRUE(WexTesting::waitFor([&] { return menu.isVisible(); }));
        auto* action = WexTesting::find<QAction>(&menu, "trayAdvisoryAction");
        ASSERT_NE(action, nullptr);
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
        menu.hide();
    }
};

std::string plainTip(const std::string& text) { return Qt::convertFromPlainText(QString::fromStdString(text)).toStdString(); }

TEST(TrayAdvisories, ARadioOffShowsItsAdvisoryAndItsButtonSwitchesTheRadioOn) {
    WexTesting::BluezFake bluez;
    bluez.addAdapter();
    bluez.setPowered(false);
    WexTesting::NetworkManagerMock networkManager;
    AdvisoryTray fixture;

    // Host Swap on, Bluetooth off: the button powers BlueZ's adapter.
    ASSERT_TRUE(fixture.shows({"trayAdvisory:Bluetooth is disabled on this computer", "trayAdvisoryAction:Turn On Bluetooth"}));
    EXPECT_EQ(fixture.message(), plainTip("Please enable Bluetooth in order to see your nearby devices in Wexlo and use Host Swap."));
    fixture.clickButton();
    ASSERT_TRUE(fixture.shows({}));

    // Wi-Fi off: the button asks NetworkManager.
    networkManager.setWirelessEnabled(false);
    ASSERT_TRUE(fixture.shows({"trayAdvisory:WiFi is disabled on this computer", "trayAdvisoryAction:Enable WiFi"}));
    fixture.clickButton();
    ASSERT_TRUE(fixture.shows({}));

    // Host Swap off: Bluetooth off is the plain advisory.
    fixture.hostSwap->setWrappedValue(false);
    bluez.setPowered(false);
    ASSERT_TRUE(fixture.shows({"trayAdvisory:Bluetooth is disabled on this computer", "trayAdvisoryAction:Turn On Bluetooth"}));
    EXPECT_EQ(fixture.message(), plainTip("Please enable Bluetooth in order to see your nearby devices in Wexlo."));
}

TEST(TrayAdvisories, WithoutNetworkManagerTheWiFiAdvisoryOnlySaysWhatToDo) {
    WexTesting::BluezFake bluez;
    bluez.addAdapter();
    bluez.setPowered(true);
    // The kernel's switches: one Wi-Fi radio, blocked by software.
    WexTesting::TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "rfkill" / "rfkill0");
    std::filesystem::create_directories(folder.path() / "net" / "wlan0" / "wireless");
    std::ofstream(folder.path() / "rfkill" / "rfkill0" / "type") << "wlan\n";
    std::ofstream(folder.path() / "rfkill" / "rfkill0" / "soft") << "1\n";
    std::ofstream(folder.path() / "rfkill" / "rfkill0" / "hard") << "0\n";
    AdvisoryTray fixture(platform::network::WiFiPower::makeKernel({.rfkillRoot = folder.path() / "rfkill", .netRoot = folder.path() / "net"}));
    ASSERT_TRUE(fixture.shows({"trayAdvisory:WiFi is disabled on this computer"}));
    EXPECT_EQ(fixture.message(), plainTip("Please enable WiFi in order to use Host Swap."));
}

} // namespace
} // namespace WexloHelper
