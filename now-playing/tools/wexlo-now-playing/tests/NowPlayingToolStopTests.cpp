// wexlo-now-playing's ordered stop: the real tool on a private session bus
// beside a test player whose properties change as fast as it can signal
// them, SIGTERM in the middle of that flood. The tool ends with status 0, in
// time, and without a sanitizer report.

#include "testing/MprisPlayerFlood.hpp"
#include "testing/StopUnderLoad.hpp"

#include <gtest/gtest.h>

namespace {

TEST(NowPlayingToolStop, EndsWithStatusZeroWhileMprisSignalsArrive) {
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        const WexTesting::StopRoundHome home;
        WexTesting::MprisPlayerFlood player(WEXLO_TEST_PLAYER, "org.mpris.MediaPlayer2.flood");

        const auto outcome = WexTesting::stopUnderLoad({
            .arguments = {WEXLO_NOW_PLAYING_TOOL},
            // The bridge has found the player.
            .ready = [](const std::string& output) { return output.find("\"availableOrigins\"") != std::string::npos; },
            .load = [&player](std::stop_token stop) { player.flood(stop); },
        });
        EXPECT_EQ(outcome.problem(), "") << "round " << round;
        // The runtime saw the controller and the backend end (else the program skipped exit()).
        EXPECT_EQ(outcome.error.find("still held"), std::string::npos) << "round " << round << "\n" << outcome.error;
        EXPECT_NE(outcome.output.find("\"nowPlayingInfo\""), std::string::npos) << "the flood reached the bridge";
    }
}

} // namespace
