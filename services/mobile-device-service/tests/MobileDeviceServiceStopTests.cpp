// The mobile-device service's ordered stop: the real executable on a private
// session bus over a fake usbmuxd, SIGTERM while phones come and go (the
// events program feeding a subscriber) and battery requests wait for their
// servers. It ends with status 0, in time, and without a sanitizer report.

#include "WexIMD/ServiceClient/WexIMDServiceClient.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/TestSupport/FakeUsbmuxd.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "testing/Inbox.hpp"
#include "testing/StopUnderLoad.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace WexIMD;
using namespace std::chrono_literals;

namespace {

// This phone stays attached for the whole round and is the one asked for its battery; the other
// only comes and goes to produce events.
constexpr const char* kStopPhoneUDID = "00008030-0000000000000001";
constexpr const char* kStopComingAndGoingUDID = "00008030-0000000000000002";

// Without automatic reconnection a failed probe simply gives false, and the next readiness check
// makes a new one.
bool servesIMD() {
    platform::xpc::XPCClient probe(platform::xpc::BusServiceAddress::xpcService(kWexIMDServiceName),
                                   {.reconnectAutomatically = false, .connectTimeout = 10s});
    probe.connect();
    return probe.serviceObject().has_value();
}

TEST(MobileDeviceServiceStop, EndsWithStatusZeroWhileEventsFlowAndRequestsRun) {
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        WexTesting::StopRoundHome home({kWexIMDServiceName});
        Testing::FakeUsbmuxd usbmuxd(home.folder.path() / "usbmuxd.sock");
        usbmuxd.addDevice(Testing::FakeDevice::iPhone(kStopPhoneUDID));
        home.environment.set("USBMUXD_SOCKET_ADDRESS", usbmuxd.socketAddress());
        home.environment.set("HOME", (home.folder.path() / "home").string());

        // Declared outside the callbacks so that the subscription lasts through the stop.
        std::shared_ptr<WexIMDServiceClient> subscriber;
        WexTesting::Inbox<std::optional<IMDError>> subscribed;
        const auto outcome = WexTesting::stopUnderLoad({
            .arguments = {WEXLO_IMD_SERVICE_EXECUTABLE},
            .ready = [&](const std::string&) {
                // The readiness check may run many times, but it subscribes once, on the first
                // call that finds the service serving. Later calls only look into the inbox
                // without waiting.
                if (!subscriber) {
                    if (!servesIMD()) return false;
                    subscriber = WexIMDServiceClient::make(std::nullopt, std::nullopt);
                    subscriber->subscribeToDeviceEvents([](const std::string&) {},
                                                        [&](std::optional<IMDError> error) { subscribed.push(std::move(error)); });
                }
                // Ready means that the subscription was answered, so the load does not begin
                // before the events program has been asked for.
                return !subscribed.waitFor(1, 0ms).empty();
            },
            .load = [&](std::stop_token stop) {
                const auto requests = WexIMDServiceClient::make(std::nullopt, std::nullopt);
                // Change 0 attaches the second phone, change 1 detaches it, change 2 attaches it
                // again. Each pass also sends a battery request whose reply is ignored, so
                // requests overlap with the events.
                for (int change = 0; !stop.stop_requested(); ++change) {
                    requests->deviceBatteryWithUDID(kStopPhoneUDID, 1, [](IMDValue::Dictionary) {});
                    if (change % 2 == 0) usbmuxd.addDevice(Testing::FakeDevice::iPhone(kStopComingAndGoingUDID));
                    else usbmuxd.removeDevice(kStopComingAndGoingUDID);
                    std::this_thread::sleep_for(5ms);
                }
            },
        });
        EXPECT_EQ(outcome.problem(), "") << "round " << round;
        // If the service never became ready the inbox may be empty, and front() on an empty vector
        // is undefined.
        if (outcome.becameReady) {
            EXPECT_FALSE(subscribed.waitFor(1, 0ms).front()) << "the subscription failed";
        }
        // Released while the inbox that its callback refers to still exists; by declaration order
        // the inbox would be destroyed first.
        subscriber.reset();
        EXPECT_TRUE(home.bus->stop());
    }
}

} // namespace
