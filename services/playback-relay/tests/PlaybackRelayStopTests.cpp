// PlaybackRelay's ordered stop: the real executable on a private session
// bus, relaying a test player whose properties change as fast as it can
// signal them to an activated client, SIGTERM in the middle of that flood.
// It ends with status 0, in time, and without a sanitizer report.

#include "now-playing/center/PlaybackRelayClient.hpp"

#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "testing/MprisPlayerFlood.hpp"
#include "testing/StopUnderLoad.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace WexNowPlaying;

namespace {

TEST(PlaybackRelayStop, EndsWithStatusZeroWhileRelayingAnMprisFlood) {
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        WexTesting::StopRoundHome home({WexFoundation::XPCServiceID::nowPlaying().name()});
        WexTesting::MprisPlayerFlood player(WEXLO_TEST_PLAYER, "org.mpris.MediaPlayer2.flood");

        // A client that the relay pushes every change to once it has activated it.
        const platform::dispatch::DispatchQueue clientQueue("client");
        const auto client = PlaybackRelayClient::make({.mainQueue = clientQueue});
        const auto originsSeen = std::make_shared<std::atomic<bool>>(false);
        client->setAvailableOriginsChanged([originsSeen](std::vector<NowPlayingOriginData> origins) {
            if (!origins.empty()) originsSeen->store(true);
        });
        bool activated = false;

        const auto outcome = WexTesting::stopUnderLoad({
            .arguments = {WEXLO_PLAYBACK_RELAY_EXECUTABLE},
            .ready = [&](const std::string&) {
                // The client is activated once the relay serves.
                if (!activated) {
                    platform::xpc::XPCClient probe(WexFoundation::XPCServiceID::nowPlaying(),
                                                   {.reconnectAutomatically = false, .connectTimeout = std::chrono::seconds(10)});
                    probe.connect();
                    if (!probe.serviceObject()) return false;
                    client->activate();
                    activated = true;
                }
                return originsSeen->load();
            },
            .load = [&player](std::stop_token stop) { player.flood(stop); },
        });
        EXPECT_EQ(outcome.problem(), "") << "round " << round;
        // The runtime saw the controller and the backend end (else the program skipped exit()).
        EXPECT_EQ(outcome.error.find("still held"), std::string::npos) << "round " << round << "\n" << outcome.error;
    }
}

} // namespace
