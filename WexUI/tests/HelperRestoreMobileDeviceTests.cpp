// Restoring a mobile device across the bus: the helper's device actions
// served as the coordinator serves them, their restore refreshing a real
// mobile devices controller over a scripted mobile-device service, reached by
// the real DeviceActionsClient.

#include "WexUI/Coordinator/HelperDeviceActions.hpp"
#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexUI/DeviceActions/DeviceActionsObject.hpp"

#include "WexCore/Feeds/DeviceFeedsService.hpp"
#include "mobile-device-client/Controller/MobileDevicesController.hpp"
#include "mobile-device-client/tests/ControllerTestSupport.hpp"
#include "mobile-device-client/tests/ScriptedBLEController.hpp"
#include "mobile-device-client/tests/ScriptedServiceClient.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/power/HostPower.hpp"

#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <future>

namespace WexUI {
namespace {

using namespace WexIMDClient::Testing;
using WexIMDClient::MobileDevicesController;
using WexIMDClient::ReplyDictionary;

// Follows a restore through the whole chain: the client calls over a private bus, the feeds
// service passes the call to the device actions, and these have the controller refresh the phone
// by asking the scripted service. ServedRestore builds that chain, starts it from the controller
// outwards and takes it down from the client inwards. The test compares the number of scripted
// calls before and after a restore, so it can tell a refresh from a refusal.
constexpr const char* kPhoneUDID = "00008030-001A2B3C4D5E6F70";

// The helper's side: an activated controller over the scripted service, whose
// device list names the phone, and the device actions served on the bus.
struct ServedRestore {
    ServedRestore() {
        // Lists one phone and accepts "wifi" and "buddy". Every other kind that gets here, "info"
        // included, is answered with an error, which is enough because the test looks at the calls
        // made and not at what was read.
        mobileService->respond = [](const ScriptedCall& call) {
            if (call.kind == "list") {
                WexBase::Value::Array devices{
                    WexBase::Value(ReplyDictionary{{"UDID", kPhoneUDID}, {"Connection", std::int64_t{1}}})};
                return okReply({{"Devices", WexBase::Value(std::move(devices))}});
            }
            if (call.kind == "wifi" || call.kind == "buddy") return okReply({});
            return errorReply("Test", 1, "unscripted");
        };
        MobileDevicesController::Options options;
        // Each client the controller asks for is the same scripted object, so all calls are
        // counted in one place.
        options.makeClient = [this] { return std::static_pointer_cast<WexIMDClient::MobileDeviceServiceClient>(mobileService); };
        options.state = std::make_shared<WexIMDClient::MobileDevicesControllerState>(*defaults, "TEAM.group.test",
                                                                                     keychain.access());
        options.bleController = std::make_shared<ScriptedBLEController>();
        // An empty probe keeps the test off the local network.
        options.probeLocalNetwork = [] {};
        options.clock = clock;
        options.registry = [this] { return std::static_pointer_cast<WexFoundation::DeviceDescriptionsStorageManager>(registry); };
        options.wirelessConnection = std::make_shared<WexIMDClient::IMDWirelessConnection>(
            WexIMDClient::IMDWirelessConnectionOptions{.defaults = iTunes.get(), .clock = &clock});
        // The power supply folder is one that nothing here creates, and the system bus is off, so
        // the state of the host machine does not influence the controller.
        options.hostPower = std::make_shared<platform::power::HostPowerOptions>(
            platform::power::HostPowerOptions{.powerSupplyRoot = folder.path() / "none", .useSystemBus = false});
        controller = MobileDevicesController::make(std::move(options));
        // The background activity never fires during the test.
        const auto configuration = WexIMDClient::MobileDevicesControllerConfiguration::defaultValue().updated(
            [](auto& c) { c.backgroundTaskInterval = 86400; });
        // Activation runs on the main queue and is finished before the service accepts calls, so a
        // restore cannot reach a controller that is not yet active.
        mainQueue.sync([&] { controller->activate(configuration); });
        service.resume();
        client->activate();
    }
    // Stops the callers first: the client, then the service, then the controller on its main
    // queue. No new restore can then arrive while the controller is shutting down.
    ~ServedRestore() {
        client->invalidate();
        service.invalidate();
        mainQueue.sync([&] { controller->invalidate(); });
        // Work still in flight may hold the controller. Waiting until this is the last reference
        // makes the reset below destroy it here, while the clock, the defaults and the other
        // members are still alive.
        EXPECT_TRUE(waitUntilSoleOwner(controller));
        controller.reset();
        bus.stop();
    }

    // The failure's text, or none when the restore was answered success.
    std::optional<std::string> restore(const std::string& id) {
        try {
            // The blocking call runs on a thread of its own. get() waits for it and rethrows its
            // exception here, where a DeviceActionsError becomes text; any other exception leaves
            // the function and fails the test.
            std::async(std::launch::async, [&] { client->restoreMobileDevice(id, std::nullopt); }).get();
        } catch (const DeviceActionsError& error) {
            return error.errorDescription();
        }
        return std::nullopt;
    }

    // Declared first, so it exists before the controller starts logging and is destroyed after all
    // the other members.
    CapturedMobileDeviceLog log;
    WexTesting::TemporaryFolder folder;
    // Declared ahead of the service and the client, so the private bus is up before either is
    // constructed.
    WexTesting::PrivateSessionBus bus{folder.path(), ""};
    PrivateMainQueue privateMain;
    // A reference into privateMain, which therefore has to be declared before it.
    platform::dispatch::DispatchQueue& mainQueue = privateMain.queue;
    platform::dispatch::ManualClock clock;
    ClockPump pump{clock};
    std::shared_ptr<platform::defaults::Defaults> defaults = platform::defaults::Defaults::open("group.test", folder.path());
    std::shared_ptr<platform::defaults::Defaults> iTunes =
        platform::defaults::Defaults::open(WexIMDClient::IMDWirelessConnection::kDefaultsSuiteName, folder.path());
    FakeKeychain keychain;
    std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
    // Holds a pointer to the clock, which is declared earlier and so outlives this member's
    // reference.
    std::shared_ptr<ScriptedServiceClient> mobileService = std::make_shared<ScriptedServiceClient>(&clock);
    std::shared_ptr<MobileDevicesController> controller;
    // The controller is still null when this is set up. The callback reads the member at the time
    // of a call, and calls arrive only after the constructor has filled it and resumed the
    // service.
    std::shared_ptr<HelperDeviceActions> actions = HelperDeviceActions::make({
        .refreshRestoredMobileDevice = [this](const std::string& udid) { controller->refreshRestoredDevice(udid); },
    });
    // Adds the device actions to the object the feeds service exports, so one service carries
    // both.
    WexCore::DeviceFeedsService service{{.extraMembers = [this](platform::xpc::XPCExportedObject& object) {
        addDeviceActionsMembers(object, actions);
    }}};
    // The client gets a queue separate from the controller's main queue, as a client in another
    // process would have.
    platform::dispatch::DispatchQueue clientMain{"client main"};
    std::shared_ptr<DeviceActionsClient> client =
        std::make_shared<DeviceActionsClient>(nullptr, clientMain, DeviceActionsClient::Options{});
};

TEST(HelperRestoreMobileDevice, TheAnswerComesAfterTheControllersRefreshAndAMalformedUDIDIsRefused) {
    ServedRestore helper;
    ASSERT_TRUE(helper.log.waitForCount("Processing refresh with", 1)) << "the first refresh";
    // The activation's pass has ended, so the restore's refresh is a pass of its own.
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        return !helper.controller->refreshTaskCoordinator()->snapshotForTesting().hasDiscoveryTask;
    }));
    // Starting points for the comparison below; activation has already listed devices, so the
    // absolute counts say little.
    const auto listings = helper.mobileService->count("list");
    const auto reads = helper.mobileService->count("info");

    EXPECT_EQ(helper.restore(kPhoneUDID), std::nullopt);
    // Already seen when the answer arrived: the forced refresh listed and read the phone.
    EXPECT_GT(helper.mobileService->count("list"), listings);
    const auto calls = helper.mobileService->calls("info");
    // Fatal on failure: with more calls than before, the list is not empty and back() is valid.
    ASSERT_GT(calls.size(), reads);
    // The last read must name the restored phone, since a higher count alone would not show which
    // device was read.
    EXPECT_EQ(calls.back().arguments.front(), kPhoneUDID);

    const auto seen = helper.mobileService->calls().size();
    // A valid id behind "../" is refused with its own text, so the id is checked as a whole and
    // not searched for a valid part.
    EXPECT_EQ(helper.restore("../" + std::string(kPhoneUDID)), "The device id is not a mobile device's.");
    // The count covers calls of every kind, so the refusal happened before the mobile device
    // service was asked anything.
    EXPECT_EQ(helper.mobileService->calls().size(), seen);
}

} // namespace
} // namespace WexUI
