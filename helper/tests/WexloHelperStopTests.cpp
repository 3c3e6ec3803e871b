// WexloHelper's ordered stop: the real helper, offscreen, on a private
// session bus over a fake bluetoothd on a private system bus whose connected
// headset changes its signal strength and battery as fast as the fake can
// signal them, while a writer changes the app-group suite the helper follows
// and a client in this process follows its device feeds. SIGTERM arrives in
// the middle of that; the helper (and the widget host it runs as its child)
// ends with status 0, in time, and without a sanitizer report.

#include "WexCore/Feeds/DeviceFeedsClient.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "platform/paths/Paths.hpp"
#include "testing/StopUnderLoad.hpp"

#include <gtest/gtest.h>

#include <thread>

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

TEST(WexloHelperStop, EndsWithStatusZeroWhileBluezSignalsArriveAndItsSuiteChanges) {
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        // The fake bluetoothd comes first: what this process starts inherits its address.
        WexTesting::BluezFake bluez;
        bluez.addAdapter();
        const auto headset = bluez.addConnectedHeadset("40:00:00:00:00:01", "Buds");
        using WexFoundation::XPCServiceID;
        WexTesting::StopRoundHome home({XPCServiceID::WexloHelper().name(), XPCServiceID::bluetoothClassic().name(),
                                        XPCServiceID::nowPlaying().name(), XPCServiceID::stats().name(),
                                        XPCServiceID::systemAssist().name()});
        home.environment.set("WEXLOHELPER_LAUNCH_CONTEXT", "launchAgent");
        home.environment.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (home.folder.path() / "no-usbmuxd.sock").string());
        home.environment.set("PULSE_SERVER", "unix:" + (home.folder.path() / "no-sound-server").string());
        home.environment.set("QT_QPA_PLATFORM", std::nullopt);
        home.environment.set("DISPLAY", std::nullopt);
        home.environment.set("WAYLAND_DISPLAY", std::nullopt);
        home.environment.set("INVOCATION_ID", std::nullopt);
        const auto outcome = WexTesting::stopUnderLoad({
            .arguments = {WEXLO_HELPER_EXECUTABLE},
            .ready = [](const std::string&) { return servesTheFeeds(); },
            .load = [&](std::stop_token stop) {
                std::jthread writer([](std::stop_token writing) {
                    WexTesting::changeSuiteKey(WexFoundation::wexloAppGroupIdentifier(),
                                               platform::paths::preferencesDirectory(), "helperStopLoad", writing);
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
        // The runtime confirmed the end of what it ran (else main skipped exit()).
        EXPECT_EQ(outcome.error.find("still held"), std::string::npos) << "round " << round << "\n" << outcome.error;
        EXPECT_TRUE(home.bus->stop());
    }
}

} // namespace
