// The mobile pairing controller that the device actions client makes on the
// endpoint the helper hands out: in process and over a private bus, the
// helper's failures, and an endpoint that names a program outside the
// installation, which the controller's client refuses to talk to.

#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"

#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "platform/defaults/Defaults.hpp"

#include "WexBase/BuildIdentity.hpp"

#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace mobile_pairing_controller_tests {

using namespace std::chrono_literals;
using WexUI::DeviceActionsClient;
using WexUI::DeviceActionsError;
using WexUI::FakeHelper;

platform::xpc::BusServiceAddress mobileTestHelperAddress() {
    return platform::xpc::BusServiceAddress::machService(WexBase::BuildIdentity::identifier("Wexlo.WexUIMobileTestHelper"));
}

class MobilePairingControllerTest : public ::testing::Test {
protected:
    // over the bus, or in process with no usable bus at all.
    void start(bool overBus) {
        if (overBus) {
            bus_.emplace(folder_.path(), "");
            fake->serve(mobileTestHelperAddress());
        } else {
            environment_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        }
        client = std::make_shared<DeviceActionsClient>(overBus ? nullptr : fake, main,
                                                       DeviceActionsClient::Options{.service = mobileTestHelperAddress(),
                                                                                    .requestTimeout = 10s});
    }

    ~MobilePairingControllerTest() override {
        client.reset();
        fake->stopServing();
        if (bus_) bus_->stop();
    }

    WexIMDClient::MobileDevicesPairingController::Options options() const {
        return {.sessionOptions = {.wireless = wireless_, .unignoreDevice = [](const std::string&, const auto&) { return false; }}};
    }

    DeviceActionsError::Code failureOf(std::string* description = nullptr) {
        try {
            client->createMobileDevicePairingController(options());
        } catch (const DeviceActionsError& error) {
            if (description) *description = error.errorDescription();
            return error.code();
        }
        ADD_FAILURE() << "no error";
        return DeviceActionsError::Code::invalidReply;
    }

    WexTesting::TemporaryFolder folder_;
    WexTesting::ScopedEnvironment environment_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::shared_ptr<platform::defaults::Defaults> suite_ =
        platform::defaults::Defaults::open(WexIMDClient::IMDWirelessConnection::kDefaultsSuiteName, folder_.path());
    std::shared_ptr<WexIMDClient::IMDWirelessConnection> wireless_ =
        std::make_shared<WexIMDClient::IMDWirelessConnection>(WexIMDClient::IMDWirelessConnectionOptions{.defaults = suite_.get()});
    platform::dispatch::DispatchQueue main{"main"};
    std::shared_ptr<FakeHelper> fake = std::make_shared<FakeHelper>();
    std::shared_ptr<DeviceActionsClient> client;
};

// The controller is made, inactive, on the endpoint the helper answers; a
// helper without the service, or failing, gives its reason.
TEST_F(MobilePairingControllerTest, TheControllerIsMadeOnTheHelpersEndpointOrTheHelperSaysWhyNot) {
    for (const bool overBus : {false, true}) {
        SCOPED_TRACE(overBus ? "bus" : "override");
        fake = std::make_shared<FakeHelper>();
        start(overBus);
        const platform::xpc::XPCEndpoint endpoint{":1.4242", "/service"};

        std::string reason;
        EXPECT_EQ(failureOf(&reason), DeviceActionsError::Code::helperFailure);
        EXPECT_EQ(reason, "No mobile-device service");

        fake->setMobileServiceEndpoint(endpoint);
        const auto controller = client->createMobileDevicePairingController(options());
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->endpoint(), endpoint);
        EXPECT_FALSE(controller->activated());

        fake->setAnswer(FakeHelper::Answer::error);
        EXPECT_EQ(failureOf(&reason), DeviceActionsError::Code::helperFailure);
        EXPECT_EQ(reason, FakeHelper::kFailureReason);
        EXPECT_EQ(fake->calls().values(),
                  (std::vector<std::string>{"mobileServiceEndpoint", "mobileServiceEndpoint", "mobileServiceEndpoint"}));
        client.reset();
        fake->stopServing();
        if (bus_) bus_->stop();
        bus_.reset();
    }
}

// No helper on the bus: the request fails as not connected.
TEST_F(MobilePairingControllerTest, WithoutAHelperThereIsNoController) {
    start(true);
    fake->stopServing();
    EXPECT_EQ(failureOf(), DeviceActionsError::Code::notConnected);
}

// An endpoint naming a program outside the installation (python3 here):
// the controller's client refuses it before sending anything, so nothing is
// listed and the program receives no call.
TEST_F(MobilePairingControllerTest, AnEndpointOfAnotherProgramReachesNothing) {
    start(true);
    const WexTesting::DBusMock::Object foreign{"org.example.ForeignMobileService", "/service", "org.example.Foreign"};
    WexTesting::DBusMock mock(foreign, WexTesting::BusKind::session);
    ASSERT_TRUE(WexTesting::callWhenUp(WexTesting::BusKind::session, foreign.busName, foreign.path,
                                       "org.freedesktop.DBus.Mock.ClearCalls"));
    fake->setMobileServiceEndpoint(platform::xpc::XPCEndpoint{foreign.busName, foreign.path});

    const auto controller = client->createMobileDevicePairingController(options());
    controller->activate();
    EXPECT_ANY_THROW(controller->refresh());
    EXPECT_TRUE(controller->devices().empty());
    controller->invalidate();

    const auto calls = WexTesting::callOnBus(WexTesting::BusKind::session, foreign.busName, foreign.path,
                                             "org.freedesktop.DBus.Mock.GetCalls");
    // An empty call log prints as "(@a(tsav) [],)".
    EXPECT_NE(calls.find(" [],)"), std::string::npos) << calls;
}

} // namespace mobile_pairing_controller_tests
