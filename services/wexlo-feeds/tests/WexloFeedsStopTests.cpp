// wexlo-feeds' ordered stop: the real program on a private session bus, over
// a fake bluetoothd on a private system bus whose connected headset changes
// its signal strength and battery as fast as the fake can signal them, while
// a writer changes the registry's names in the app-group suite and a client
// in this process follows the feeds. SIGTERM arrives in the middle of that;
// the program ends with status 0, in time, and without a sanitizer report.

#include "WexCore/Feeds/DeviceFeedsClient.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "platform/paths/Paths.hpp"
#include "testing/StopUnderLoad.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

bool servesTheFeeds() {
    try {
        WexCore::DeviceFeedsClient client({});
        (void)client.devices();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TEST(WexloFeedsStop, EndsWithStatusZeroWhileBluezSignalsArriveAndItsSuiteChanges) {
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        // The fake bluetoothd comes first: what this process starts inherits its address.
        WexTesting::BluezFake bluez;
        bluez.addAdapter();
        const auto headset = bluez.addConnectedHeadset("40:00:00:00:00:01", "Buds");
        WexTesting::StopRoundHome home({WexFoundation::XPCServiceID::WexloHelper().name(),
                                        WexFoundation::XPCServiceID::bluetoothClassic().name()});
        home.environment.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (home.folder.path() / "no-usbmuxd.sock").string());
        const auto outcome = WexTesting::stopUnderLoad({
            .arguments = {WEXLO_FEEDS_EXECUTABLE},
            .ready = [](const std::string&) { return servesTheFeeds(); },
            .load = [&](std::stop_token stop) {
                std::jthread writer([](std::stop_token writing) {
                    WexTesting::changeSuiteKey(WexFoundation::wexloAppGroupIdentifier(),
                                               platform::paths::preferencesDirectory(), "cd", writing);
                });
                std::jthread follower([](std::stop_token following) {
                    WexCore::DeviceFeedsClient client({});
                    auto events = client.events();
                    while (events.next(following)) {
                    }
                });
                bluez.floodSignalAndBattery(headset, stop);
            },
        });
        EXPECT_EQ(outcome.problem(), "") << "round " << round;
        // The runtime saw the mobile devices controller end (else main skipped exit()).
        EXPECT_EQ(outcome.error.find("still held"), std::string::npos) << "round " << round << "\n" << outcome.error;
        EXPECT_TRUE(home.bus->stop());
    }
}

} // namespace
