// ClassicPeerAgent's ordered stop: the real executable on a private session
// bus, over a fake bluetoothd on a private system bus whose paired headset
// changes its signal strength and battery as fast as the fake can signal
// them, SIGTERM in the middle of that flood. It ends with status 0, in time,
// and without a sanitizer report.

#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "testing/StopUnderLoad.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {


bool servesTheHeadset() {
    try {
        WexClassic::ClassicPeerAgentClient client(nullptr, {.reconnectAutomatically = false, .connectTimeout = 10s},
                                                  WexFoundation::XPCServiceID::bluetoothClassic());
        client.setCallTimeout(10s);
        client.connect();
        return !client.fetchBluetoothDevices().empty();
    } catch (const std::exception&) {
        return false;
    }
}

TEST(ClassicPeerAgentStop, EndsWithStatusZeroWhileBluezSignalsArrive) {
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        // The fake bluetoothd comes first: what this process starts inherits its address.
        WexTesting::BluezFake bluez;
        bluez.addAdapter();
        const auto headset = bluez.addConnectedHeadset("40:00:00:00:00:01", "Buds");
        WexTesting::StopRoundHome home({WexFoundation::XPCServiceID::bluetoothClassic().name()});
        const auto outcome = WexTesting::stopUnderLoad({
            .arguments = {WEXLO_CLASSIC_PEER_AGENT_EXECUTABLE},
            .ready = [](const std::string&) { return servesTheHeadset(); },
            .load = [&](std::stop_token stop) { bluez.floodSignalAndBattery(headset, stop); },
        });
        EXPECT_EQ(outcome.problem(), "") << "round " << round;
        EXPECT_TRUE(home.bus->stop());
    }
}

} // namespace
