// The mobile device feed over the real mobile-device service, its events
// server and the server tool, against the fake usbmuxd: a phone plugged in
// and out while the connection events are subscribed.

#include "WexCore/Feeds/MobileDeviceFeed.hpp"
#include "mobile-device-client/tests/ControllerTestSupport.hpp"
#include "mobile-device-client/tests/RealServiceEnvironment.hpp"
#include "mobile-device-client/tests/ScriptedBLEController.hpp"
#include "mobile-device-client/tests/ScriptedServiceClient.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"
#include "WexIMD/TestSupport/FakeUsbmuxd.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/power/HostPower.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>


namespace WexCore {
namespace {

using namespace WexIMDClient::Testing;
using WexIMDClient::MobileDevicesController;
using Event = MobileDeviceFeed::DeviceEvent;

constexpr const char* kEndToEndPhoneUDID = "00008030-0000000000000F1E";

TEST(MobileDeviceFeedEndToEnd, APhonePluggedInIsFoundAndUnpluggedIsAskedForOverTheNetwork) {
    CapturedMobileDeviceLog log;
    WexTesting::TemporaryFolder folder;
    WexIMD::Testing::FakeUsbmuxd usbmuxd(folder.path() / "usbmuxd.sock");
    RealServiceEnvironment bus(folder.path(), usbmuxd);
    PrivateMainQueue privateMain;
    auto& mainQueue = privateMain.queue;
    const auto defaults = platform::defaults::Defaults::open("group.test", folder.path());
    const auto iTunes = platform::defaults::Defaults::open(WexIMDClient::IMDWirelessConnection::kDefaultsSuiteName,
                                                           folder.path());
    FakeKeychain keychain;
    auto registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
    // The background activity moves only when the test says; retry pauses pass at once.
    platform::dispatch::ManualClock schedulerClock;
    platform::dispatch::ManualClock retryClock;
    ClockPump pump(retryClock);

    MobileDevicesController::Options options;
    options.makeScheduler = [&](const std::string& identifier) {
        return std::make_unique<platform::dispatch::BackgroundActivityScheduler>(
            identifier, platform::dispatch::BackgroundActivityScheduler::Options{.clock = schedulerClock});
    };
    options.state = std::make_shared<WexIMDClient::MobileDevicesControllerState>(*defaults, "TEAM.group.test",
                                                                                keychain.access());
    options.bleController = std::make_shared<ScriptedBLEController>();
    options.probeLocalNetwork = [] {};
    options.clock = retryClock;
    options.registry = [&] { return std::static_pointer_cast<WexFoundation::DeviceDescriptionsStorageManager>(registry); };
    options.wirelessConnection = std::make_shared<WexIMDClient::IMDWirelessConnection>(
        WexIMDClient::IMDWirelessConnectionOptions{.defaults = iTunes.get()});
    options.hostPower = std::make_shared<platform::power::HostPowerOptions>(
        platform::power::HostPowerOptions{.powerSupplyRoot = folder.path() / "none", .useSystemBus = false});
    auto controller = MobileDevicesController::make(std::move(options));
    auto feed = MobileDeviceFeed::make({.controller = controller, .isStatusFromMobileDevicesEnabled = [] { return true; }});
    auto events = feed->events();

    const auto configuration = WexIMDClient::MobileDevicesControllerConfiguration::defaultValue();
    mainQueue.sync([&] { feed->activate(configuration); });
    ASSERT_TRUE(log.waitForCount("Processing refresh with 0 device stubs", 1)) << "the first refresh";
    schedulerClock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(configuration.backgroundTaskInterval + configuration.tolerance)));
    ASSERT_TRUE(log.waitForCount("Successfully subscribed to device connection events.", 1));

    usbmuxd.addDevice(WexIMD::Testing::FakeDevice::iPhone(kEndToEndPhoneUDID));
    ASSERT_TRUE(log.waitForCount("Connection event: <🔌 Connected: 0000000000000F1E>", 1));
    const auto found = nextWithin(events);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->caseName(), "found");
    const auto& phone = std::get<Event::Found>(found->value).device;
    EXPECT_EQ(phone.id, kEndToEndPhoneUDID);
    EXPECT_EQ(phone.kind, WexFoundation::DeviceKind::mobile);
    EXPECT_TRUE(phone.isConnectedToHost);
    ASSERT_TRUE(log.waitForCount("⏱️ Finished refresh single for 0000000000000F1E", 1));
    EXPECT_TRUE(log.contains("Successfully read information for 0000000000000F1E (USB)"));

    usbmuxd.removeDevice(kEndToEndPhoneUDID);
    ASSERT_TRUE(log.waitForCount("Device disconnected from USB, attempting network connection: 0000000000000F1E", 1));
    // The record marked disconnected reaches the feed as such.
    bool disconnected = false;
    while (!disconnected) {
        const auto event = nextWithin(events);
        ASSERT_TRUE(event) << "no disconnection";
        if (const auto* changed = std::get_if<Event::Changed>(&event->value)) {
            disconnected = !changed->current.isConnectedToHost;
        }
    }
    // Gone from the list: the network refresh gives up after its attempts (LE reads fail here).
    ASSERT_TRUE(log.waitForCount("Refresh single (Network) failed for 0000000000000F1E", 1));
    EXPECT_EQ(log.count("Refresh single USB or network for 0000000000000F1E"), 2u);

    mainQueue.sync([&] { feed->invalidate(); });
    feed.reset();
    EXPECT_TRUE(waitUntilSoleOwner(controller));
    controller.reset();
    EXPECT_TRUE(bus.stop());
}

} // namespace
} // namespace WexCore
