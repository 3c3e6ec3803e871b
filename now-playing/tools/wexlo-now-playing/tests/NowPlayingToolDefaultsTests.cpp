// Where wexlo-now-playing keeps the bridge's observed-playing memory: in a
// suite of its own that ends with the run, or in its standard defaults when
// asked. The real tool runs on a private session bus beside a test player
// that keeps starting to play.

#include "now-playing/bridge/NowPlayingBridgeEnvironment.hpp"

#include "testing/MprisPlayerFlood.hpp"
#include "testing/OutputChild.hpp"
#include "testing/StopUnderLoad.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The files below `folder` whose bytes hold `text`.
std::vector<std::filesystem::path> filesHolding(const std::filesystem::path& folder, std::string_view text) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (bytes.find(text) != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

TEST(NowPlayingToolDefaults, TheObservedPlayingMemoryStaysInTheToolsOwnSuiteUnlessAskedFor) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool storedInHome;
    };
    const std::vector<Case> cases{
        {"own suite", {WEXLO_NOW_PLAYING_TOOL}, false},
        {"standard defaults asked for", {WEXLO_NOW_PLAYING_TOOL, "--standard-defaults"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WexTesting::StopRoundHome home;
        WexTesting::MprisPlayerFlood player(WEXLO_TEST_PLAYER, "org.mpris.MediaPlayer2.flood");
        const auto outcome = WexTesting::stopUnderLoad({
            .arguments = c.arguments,
            .ready = [](const std::string& output) { return output.find("\"availableOrigins\"") != std::string::npos; },
            // The player plays and pauses in turn: the bridge sees it playing.
            .load = [&player](std::stop_token stop) { player.flood(stop); },
            .loadBeforeSignal = std::chrono::milliseconds(1500),
        });
        EXPECT_EQ(outcome.problem(), "");
        ASSERT_NE(outcome.output.find("\"nowPlayingInfo\""), std::string::npos) << "the player reached the bridge";
        const auto stored = filesHolding(home.folder.path(), WexNowPlaying::kWNPProcessesObservedPlaying);
        EXPECT_EQ(!stored.empty(), c.storedInHome);
    }
}

// --help and a mistyped argument answer at once and start nothing: the tool
// used to take either for a plain run and print events until stopped.
TEST(NowPlayingToolArguments, HelpAndUnknownArgumentsAnswerWithTheUsageAndEnd) {
    struct Case {
        const char* argument;
        int status;
        const char* says;
    };
    const std::vector<Case> cases{
        {"--help", 0, "usage: wexlo-now-playing [--center] [--standard-defaults]"},
        {"-h", 0, "--standard-defaults  keep the bridge's switches"},
        {"--centre", 64, "wexlo-now-playing: unknown argument '--centre'\nusage:"},
    };
    const WexTesting::StopRoundHome home;
    WexTesting::MprisPlayerFlood player(WEXLO_TEST_PLAYER, "org.mpris.MediaPlayer2.flood");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        WexTesting::OutputChild tool({WEXLO_NOW_PLAYING_TOOL, c.argument});
        EXPECT_EQ(tool.exitStatus(std::chrono::seconds(10)), c.status) << tool.output;
        tool.readToEnd();
        EXPECT_NE(tool.output.find(c.says), std::string::npos) << tool.output;
        EXPECT_EQ(tool.output.find("\"event\""), std::string::npos) << "the bridge ran:\n" << tool.output;
    }
}

// Without a session bus both modes end at once with 1 and say why: the
// center used to print empty information until stopped.
TEST(NowPlayingToolArguments, WithoutASessionBusBothModesEndWithOne) {
    const WexTesting::StopRoundHome home;
    const auto noBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.folder.path() / "no-bus").string();
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--center"}}) {
        SCOPED_TRACE(mode.empty() ? "bridge" : "center");
        std::vector<std::string> arguments{"/usr/bin/env", noBus, WEXLO_NOW_PLAYING_TOOL};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        WexTesting::OutputChild tool(arguments);
        EXPECT_EQ(tool.exitStatus(std::chrono::seconds(10)), 1) << tool.output;
        tool.readToEnd();
        EXPECT_NE(tool.output.find("wexlo-now-playing: cannot reach the session bus"), std::string::npos) << tool.output;
        EXPECT_EQ(tool.output.find("\"event\""), std::string::npos) << tool.output;
    }
}

} // namespace
