// The controller's first refresh through the real mobile-device service and
// server tool, against the fake usbmuxd playing a phone with a paired Watch.

#include "mobile-device-client/Controller/MobileDevicesController.hpp"
#include "mobile-device-client/tests/ControllerTestSupport.hpp"
#include "mobile-device-client/tests/RealServiceEnvironment.hpp"
#include "mobile-device-client/tests/ScriptedServiceClient.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"

#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"
#include "WexIMD/TestSupport/FakeUsbmuxd.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/power/HostPower.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>


namespace WexIMDClient {
namespace {

using namespace Testing;

// The log checks below match just the part after the dash, such as 0000000000000E2F for this
// phone, so a changed UDID must be changed in those strings too.
constexpr const char* kE2EPhoneUDID = "00008030-0000000000000E2F";
constexpr const char* kE2EWatchUDID = "00008301-0000000000000E30";

TEST(ControllerEndToEnd, ActivationReadsThePhoneAndItsWatchThroughTheRealService) {
    CapturedMobileDeviceLog log;
    WexTesting::TemporaryFolder folder;
    WexIMD::Testing::FakeUsbmuxd usbmuxd(folder.path() / "usbmuxd.sock");
    auto phone = WexIMD::Testing::FakeDevice::iPhone(kE2EPhoneUDID);
    // The Watch has no entry of its own on the fake usbmuxd; it is reachable as a companion of the
    // phone. Its charge is given in percent, and 64 must come back as the level 0.64.
    phone.companions.push_back(WexIMD::Testing::FakeDevice::watch(kE2EWatchUDID, 64));
    usbmuxd.addDevice(phone);

    RealServiceEnvironment bus(folder.path(), usbmuxd);
    PrivateMainQueue privateMain;
    auto& mainQueue = privateMain.queue;
    const auto defaults = platform::defaults::Defaults::open("group.test", folder.path());
    const auto iTunes = platform::defaults::Defaults::open(IMDWirelessConnection::kDefaultsSuiteName, folder.path());
    FakeKeychain keychain;
    auto state = std::make_shared<MobileDevicesControllerState>(*defaults, "TEAM.group.test", keychain.access());
    auto registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();

    MobileDevicesController::Options options;
    options.state = state;
    // An empty probe keeps the activation from touching the local network.
    options.probeLocalNetwork = [] {};
    options.registry = [&] { return std::static_pointer_cast<WexFoundation::DeviceDescriptionsStorageManager>(registry); };
    options.wirelessConnection = std::make_shared<IMDWirelessConnection>(IMDWirelessConnectionOptions{.defaults = iTunes.get()});
    // The folder "none" is never created and the system bus is off, so the power state of the
    // machine running the test cannot influence the refresh.
    options.hostPower = std::make_shared<platform::power::HostPowerOptions>(
        platform::power::HostPowerOptions{.powerSupplyRoot = folder.path() / "none", .useSystemBus = false});
    auto controller = MobileDevicesController::make(std::move(options));
    // An interval of 86400 seconds is a full day, so the pass seen below comes from the activation
    // and not from a scheduled firing.
    mainQueue.sync([&] {
        controller->activate(MobileDevicesControllerConfiguration::defaultValue().updated(
            [](auto& c) { c.backgroundTaskInterval = 86400; }));
    });

    // The refresh runs on after activate returns. The Watch is reached through its phone, so its
    // battery line is the one to wait for before the device list is read.
    ASSERT_TRUE(log.waitForCount("Companion battery sample watch=0000000000000E30", 1)) << "the Watch's read";
    const auto devices = mainQueue.sync([&] { return controller->devices(); });
    ASSERT_TRUE(devices.contains(kE2EPhoneUDID));
    ASSERT_TRUE(devices.contains(kE2EWatchUDID));
    EXPECT_EQ(devices.at(kE2EWatchUDID).connectionType, MobileDevice::ConnectionType::companion);
    EXPECT_EQ(devices.at(kE2EWatchUDID).companionParentUDID, kE2EPhoneUDID);
    EXPECT_EQ(devices.at(kE2EWatchUDID).battery->level.value(), 0.64);
    // Besides the live device list, the pass must leave its traces in the shared state: a
    // blueprint for the phone and a battery date for both devices.
    EXPECT_EQ(state->storedBlueprint(kE2EPhoneUDID)->id, kE2EPhoneUDID);
    const auto dates = state->lastBatteryRefreshDateByUDID();
    EXPECT_TRUE(dates.contains(kE2EPhoneUDID));
    EXPECT_TRUE(dates.contains(kE2EWatchUDID));
    EXPECT_TRUE(log.contains("parent=0000000000000E2F source=companion-registry-full trigger=fullRefresh"));
    EXPECT_TRUE(log.contains("Successfully read information for 0000000000000E2F (USB)"));

    // The order matters: invalidate first, then wait until running tasks have dropped their
    // references, then destroy the controller, and stop the service last, when nobody calls it.
    mainQueue.sync([&] { controller->invalidate(); });
    EXPECT_TRUE(waitUntilSoleOwner(controller));
    controller.reset();
    EXPECT_TRUE(bus.stop());
}

} // namespace
} // namespace WexIMDClient
