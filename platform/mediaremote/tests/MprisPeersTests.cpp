// The MPRIS backend against players and tools it did not grow up with: a
// python3-dbusmock player, and playerctl's view of the test player.

#include "platform/mediaremote/MediaRemoteNames.hpp"
#include "platform/mediaremote/tests/MprisTestSupport.hpp"

#include <cmath>
#include <filesystem>

namespace platform::mediaremote::testing {
namespace {

using WexBase::Value;
using WexTesting::BusKind;
using WexTesting::callOnBus;

// The bus name the mock claims. The client is looked up as "mock-player", from the DesktopEntry
// set below.
constexpr auto kMock = "org.mpris.MediaPlayer2.mock";
// The object path that MPRIS lays down for players.
constexpr auto kPath = "/org/mpris/MediaPlayer2";

// Builds a player step by step inside python3-dbusmock, then checks that it is listed, read and
// commanded like the project's own test player.
TEST_F(MprisFixture, ADBusMockPlayerIsListedReadAndCommanded) {
    WexTesting::DBusMock mock({.busName = kMock, .path = kPath, .interface = "org.mpris.MediaPlayer2"}, BusKind::session);
    // The mock needs a moment to start and claim its name, and calls to it fail until then. A
    // failed call counts as "not yet" and is tried again, so this both waits for the mock and sets
    // the first properties.
    ASSERT_TRUE(WexTesting::waitUntil([] {
        try {
            callOnBus(BusKind::session, kMock, kPath, "org.freedesktop.DBus.Mock.AddProperties",
                      {"org.mpris.MediaPlayer2", "{'Identity': <'Mock Player'>, 'DesktopEntry': <'mock-player'>}"});
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }));
    // The values are in GVariant text form. An empty dictionary has no type of its own there,
    // which is why Metadata spells out a{sv}; Position needs int64, as a bare number would be read
    // as a 32-bit integer.
    callOnBus(BusKind::session, kMock, kPath, "org.freedesktop.DBus.Mock.AddProperties",
              {"org.mpris.MediaPlayer2.Player",
               "{'PlaybackStatus': <'Paused'>, 'Metadata': <@a{sv} {}>, 'Rate': <1.0>, 'Position': <int64 0>, "
               "'CanControl': <true>, 'CanPlay': <true>, 'CanPause': <true>, 'CanSeek': <false>, "
               "'CanGoNext': <false>, 'CanGoPrevious': <false>}"});
    callOnBus(BusKind::session, kMock, kPath, "org.freedesktop.DBus.Mock.AddMethods",
              {"org.mpris.MediaPlayer2.Player", "[('Play', '', '', ''), ('Pause', '', '', '')]"});
    // Started after the properties and methods are in place, so that the first read finds a
    // complete player.
    startRemote();
    ASSERT_TRUE(waitForClients(1));
    const auto client = clientNamed("mock-player");
    ASSERT_TRUE(client);
    EXPECT_EQ(client->displayName, std::optional<std::string>("Mock Player"));
    EXPECT_EQ(state("mock-player"), 2U);

    callOnBus(BusKind::session, kMock, kPath, "org.freedesktop.DBus.Properties.Set",
              {"org.mpris.MediaPlayer2.Player", "Metadata",
               "<{'mpris:trackid': <objectpath '/mock/1'>, 'xesam:title': <'Mock Song'>, "
               "'xesam:artist': <['Mock Artist']>}>"});
    // The remote learns of the new metadata through the bus, so the title is waited for. The
    // artist came in the same dictionary and can be checked directly afterwards.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return info("mock-player")[kMRMediaRemoteNowPlayingInfoTitle] == Value("Mock Song"); }));
    EXPECT_EQ(info("mock-player")[kMRMediaRemoteNowPlayingInfoArtist], Value("Mock Artist"));
    EXPECT_EQ(send("mock-player", 0), std::nullopt);
    // GetCalls returns the recorded calls as text. The quotes in the search keep a longer name
    // such as PlayPause from matching.
    EXPECT_NE(callOnBus(BusKind::session, kMock, kPath, "org.freedesktop.DBus.Mock.GetCalls").find("'Play'"),
              std::string::npos);
}

// Runs playerctl and returns its output without trailing newlines and spaces, so that it can be
// compared with plain values. When no output was obtained, for instance because the program failed
// to start, the result is an empty string and the comparison fails there.
std::string playerctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/playerctl");
    auto outcome = WexTesting::runUntilOutputCloses(arguments, std::chrono::seconds(10));
    auto text = outcome.output.value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Uses playerctl as a second opinion: both sides look at the same player and must agree on what
// they read and on the calls they make.
TEST_F(MprisFixture, WhatPlayerctlSeesAndSendsMatches) {
    if (!std::filesystem::exists("/usr/bin/playerctl")) GTEST_SKIP() << "playerctl is not installed";
    constexpr auto kAlpha = "org.mpris.MediaPlayer2.alpha";
    startPlayer(kAlpha, {"--desktop-entry", "alpha"});
    startPlayer("org.mpris.MediaPlayer2.beta", {"--desktop-entry", "beta"});
    startRemote();
    ASSERT_TRUE(waitForClients(2));
    using Metadata = std::map<std::string, sdbus::Variant>;
    // Two artists, so that the comparison below also covers how the names are joined.
    control(kAlpha, "SetProperty", std::string("Metadata"),
            sdbus::Variant(Metadata{{"mpris:trackid", sdbus::Variant(sdbus::ObjectPath("/t/1"))},
                                    {"xesam:title", sdbus::Variant(std::string("Song"))},
                                    {"xesam:artist", sdbus::Variant(std::vector<std::string>{"One", "Two"})},
                                    {"mpris:length", sdbus::Variant(std::int64_t{300'000'000})}}));
    control(kAlpha, "SetProperty", std::string("PlaybackStatus"), sdbus::Variant(std::string("Playing")));
    // The metadata was sent before the status, so it has arrived as well once the state is seen.
    ASSERT_TRUE(waitForState("alpha", 1));
    control(kAlpha, "SetQuietly", std::string("Position"), sdbus::Variant(std::int64_t{12'500'000}));

    auto listed = playerctl({"-l"});
    std::vector<std::string> names;
    // Splits the output into lines. For "alpha\nbeta" the pieces are 0 to 5 and 6 to 10, then
    // start becomes 11 and the loop ends. A missing last newline is covered by taking the smaller
    // of npos and the size, and empty output gives no names.
    for (std::size_t start = 0; start <= listed.size();) {
        const auto end = std::min(listed.find('\n', start), listed.size());
        if (end > start) names.push_back(listed.substr(start, end - start));
        start = end + 1;
    }
    // Sorted because the order in which playerctl lists players is not what is being tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));

    auto ours = info("alpha");
    EXPECT_EQ(Value(playerctl({"-p", "alpha", "metadata", "title"})), ours[kMRMediaRemoteNowPlayingInfoTitle]);
    EXPECT_EQ(Value(playerctl({"-p", "alpha", "metadata", "artist"})), ours[kMRMediaRemoteNowPlayingInfoArtist]);
    EXPECT_EQ(playerctl({"-p", "alpha", "status"}), "Playing");
    EXPECT_EQ(state("alpha"), 1U);
    const auto theirs = std::stod(playerctl({"-p", "alpha", "position"}));
    // The two positions are read at different moments and by different programs, so they may
    // differ a little; half a second is allowed.
    EXPECT_NEAR(*ours[kMRMediaRemoteNowPlayingInfoElapsedTime].numberValue(), theirs, 0.5);

    // The same command from playerctl and from us lands as the same call.
    using Options = std::optional<WexBase::Value::Dictionary>;
    // Each row pairs playerctl's arguments with the command number and options that should lead to
    // the same call, such as "position 30" with command 24 at 30.0.
    const std::vector<std::tuple<std::vector<std::string>, std::uint32_t, Options>> cases{
        {{"play"}, 0, std::nullopt},
        {{"pause"}, 1, std::nullopt},
        {{"play-pause"}, 2, std::nullopt},
        {{"stop"}, 3, std::nullopt},
        {{"next"}, 4, std::nullopt},
        {{"previous"}, 5, std::nullopt},
        {{"position", "30"}, 24, WexBase::Value::Dictionary{{"kMRMediaRemoteOptionPlaybackPosition", 30.0}}},
        {{"loop", "Track"}, 25, WexBase::Value::Dictionary{{"kMRMediaRemoteOptionRepeatMode", 2}}},
        {{"shuffle", "On"}, 26, WexBase::Value::Dictionary{{"kMRMediaRemoteOptionShuffleMode", 3}}},
    };
    for (const auto& [arguments, command, options] : cases) {
        auto full = arguments;
        full.insert(full.begin(), {"-p", "alpha"});
        // playerctl has finished before our own command goes out, so its call stands before ours
        // in the player's record.
        playerctl(full);
        ASSERT_EQ(send("alpha", command, options), std::nullopt) << command;
        const auto received = calls(kAlpha);
        // Guards the index below: with fewer than two calls the unsigned subtraction would wrap
        // round.
        ASSERT_GE(received.size(), 2U);
        // The last two entries are playerctl's call and ours, and they have to be the same text,
        // arguments included.
        EXPECT_EQ(received[received.size() - 2], received.back()) << arguments.front();
    }
}

} // namespace
} // namespace platform::mediaremote::testing
