// A phone on the fake usbmuxd, through the real mobile-device service
// (started by a private bus) and the helper's device feeds serving that
// service's endpoint: listed in the enrollment window offscreen, its row
// going and coming back as it is unplugged and plugged in, then paired from
// its row (the trust dialog pending at the first request).

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDeviceStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentScreen.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentWindow.hpp"

#include "WexCore/Feeds/DeviceFeedsService.hpp"

#include "mobile-device-client/Service/WexIMDServiceClientAdapter.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "mobile-device-client/tests/RealServiceEnvironment.hpp"
#include "WexIMD/TestSupport/FakeUsbmuxd.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QPushButton>
#include <QQuickItem>
#include <QWindow>

#include <gtest/gtest.h>

namespace mobile_enrollment_end_to_end_tests {

using Wexlo::DeviceEnrollmentFlow;
using Wexlo::DeviceEnrollmentScreen;

// The key for the fake phone: unplugging it, counting its requests and reading its state all look
// it up by this value.
constexpr const char* kFakePhoneUDID = "00008030-00000000000E2E01";

// Builds the layers from the fake daemon upwards, drives the window as a user would, and takes the
// layers down from the window. The service answers in its own time, so each stage is polled for
// before the next one starts.
TEST(MobileDeviceEnrollmentEndToEnd, AFakePhoneIsListedFollowsThePlugAndIsPairedFromItsRow) {
    WexTesting::TemporaryFolder folder;
    WexIMD::Testing::FakeUsbmuxd usbmuxd(folder.path() / "usbmuxd.sock");
    auto phone = WexIMD::Testing::FakeDevice::iPhone(kFakePhoneUDID);
    // Starts without a pair record, so the row reads "Not Paired" at first and the record found at
    // the end must come from this pairing.
    phone.hasPairRecord = false;
    const std::string key = WexIMD::Testing::makeTestDevicePublicKeyPEM();
    phone.domains[""]["DevicePublicKey"] = WexBase::Value(WexBase::Data(key.begin(), key.end()));
    // One scripted error: the first Pair request is answered with it and the next one succeeds.
    // That is where the count of 2 further down comes from.
    phone.pairErrorSequence = {"PairingDialogResponsePending"};
    usbmuxd.addDevice(phone);
    WexIMDClient::Testing::RealServiceEnvironment bus(folder.path(), usbmuxd);

    // The helper's side: the device feeds hand out the running service's endpoint.
    const auto serviceClient = WexIMDClient::WexIMDServiceClientAdapter::make(std::nullopt);
    // The lambda holds the service client by value, which keeps it alive as long as the feeds may
    // ask for an endpoint.
    auto feeds = std::make_unique<WexCore::DeviceFeedsService>(WexCore::DeviceFeedsService::Options{
        .mobileServiceEndpoint = [serviceClient](WexCore::DeviceFeedsService::EndpointCompletion done) {
            serviceClient->getServiceEndpoint([done](auto endpoint, auto error) {
                // An error and a missing endpoint are treated alike. The early return matters,
                // because done must be called once and endpoint may be dereferenced only after
                // this check.
                if (error || !endpoint) {
                    return done(WexCore::DeviceFeedsService::noMobileServiceEndpoint("The mobile-device service gave no endpoint."));
                }
                done(*endpoint);
            });
        }});
    feeds->resume();

    // The settings application's side.
    const auto suite = platform::defaults::Defaults::open(WexIMDClient::IMDWirelessConnection::kDefaultsSuiteName, folder.path());
    auto services = std::make_shared<Wexlo::DeviceEnrollmentServices>();
    auto alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    services->alerts = alerts;
    services->hasHelperConnection = [] { return true; };
    auto helper = std::make_shared<WexUI::DeviceActionsClient>(nullptr, platform::dispatch::mainQueue(),
                                                               WexUI::DeviceActionsClient::Options{});
    // The wireless connection gets the defaults suite as a plain pointer, so suite has to outlive
    // the services and the controllers made from them.
    services->createMobileDevicePairingController = Wexlo::pairingControllersThrough(
        helper, {.sessionOptions = {.wireless = std::make_shared<WexIMDClient::IMDWirelessConnection>(
                                        WexIMDClient::IMDWirelessConnectionOptions{.defaults = suite.get()}),
                                    .unignoreDevice = [](const std::string&, const auto&) { return false; }}});
    // The flow finds the step for the mobile pairing ID through this maker. It has to be in place
    // before go() is called with that ID, or no step would be shown.
    services->makePairMobileDeviceStep = Wexlo::DeviceEnrollmentPairMobileDeviceStep::maker(services);

    auto flow = platform::dispatch::mainQueue().sync([&] { return DeviceEnrollmentFlow::make(services, platform::dispatch::mainQueue()); });
    auto window = std::make_unique<Wexlo::DeviceEnrollmentWindow>(flow, [](const std::shared_ptr<DeviceEnrollmentFlow>& shown) {
        return new DeviceEnrollmentScreen({.steps = {.flow = shown}});
    });
    window->show();
    auto& screen = *static_cast<DeviceEnrollmentScreen*>(window->content());
    // Reads the property afresh on each call, so a polling wait sees rows come and go.
    const auto rows = [&] { return screen.mobile()->property("rows").toList(); };
    const auto item = [&](const QString& name) { return WexTesting::find<QQuickItem>(screen.rootObject(), name); };
    ASSERT_TRUE(WexTesting::waitFor([&] { return screen.stepKind() == "intro"; }));
    platform::dispatch::mainQueue().sync([&] { flow->go(DeviceEnrollmentFlow::pairMobileDeviceStepID()); });

    // A longer limit for the waits that depend on the service and the fake phone. Changes inside
    // the window keep the default.
    const auto bound = std::chrono::seconds(60);
    ASSERT_TRUE(WexTesting::waitFor([&] { return rows().size() == 1; }, bound)) << "the fake phone is listed";
    EXPECT_EQ(rows()[0].toMap()["stateText"].toString(), "Not Paired");
    // Kept from the first listing, as the closing message has to contain the same name after the
    // phone was unplugged and plugged in again.
    const auto name = rows()[0].toMap()["name"].toString();
    EXPECT_FALSE(name.isEmpty());

    usbmuxd.removeDevice(kFakePhoneUDID);
    ASSERT_TRUE(WexTesting::waitFor([&] { return rows().empty(); }, bound)) << "unplugged";
    usbmuxd.addDevice(phone);
    // A row in the model is not enough for a click: its item must exist and have reached full
    // opacity.
    ASSERT_TRUE(WexTesting::waitFor([&] { return rows().size() == 1 && item("mobileRow0") && item("mobileRow0")->opacity() == 1; }, bound))
        << "plugged in again";

    WexTesting::click(item("mobileRow0"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return screen.stepKind() == "mobilePairing"; }));
    auto* finish = window->findChild<QPushButton*>("defaultButton");
    ASSERT_TRUE(WexTesting::waitFor([&] { return finish->isVisibleTo(window.get()); }, bound)) << "paired";
    EXPECT_EQ(item("pairingTitle")->property("text").toString(), "Device Paired");
    EXPECT_EQ(item("pairingMessage")->property("text").toString(), name + " is paired with this computer");
    EXPECT_EQ(usbmuxd.count(kFakePhoneUDID, "Pair"), 2) << "asked again after the pending trust dialog";
    EXPECT_TRUE(usbmuxd.device(kFakePhoneUDID).hasPairRecord);
    // The pending trust dialog is part of normal pairing, so it must not have raised an alert.
    EXPECT_TRUE(alerts->presented().empty());

    window.reset();
    flow.reset();
    bool drained = false;
    // Dropping the window and the flow can leave work on the main queue. The queue runs in order,
    // so once this block has run, whatever was queued before it is done and the helper client can
    // go. The wait also keeps drained alive for the block that writes to it.
    platform::dispatch::mainQueue().async([&] { drained = true; });
    EXPECT_TRUE(WexTesting::waitFor([&] { return drained; }));
    helper.reset();
    // The feeds stop serving before they are destroyed, and the bus goes last because they get
    // their endpoint from the service running on it.
    feeds->invalidate();
    feeds.reset();
    EXPECT_TRUE(bus.stop());
}

} // namespace mobile_enrollment_end_to_end_tests
