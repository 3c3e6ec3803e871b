/*
 * Checks the functions that translate between a player's MPRIS state and the MediaRemote view of
 * it, with no bus and no player process. State tests start from controllable(), change the fields
 * under test and compare what the mapping returns for that plain struct. The current time goes in
 * as an argument, so positions derived from the anchor come out exact. Commands travel the other
 * way: a number with its options becomes a method call, a seek, a property write or a refusal
 * status. The remaining tests cover text cutting and the identifiers derived from a track.
 */
#include "platform/mediaremote/MediaRemoteNames.hpp"
#include "platform/mediaremote/MprisMapping.hpp"

#include <gtest/gtest.h>

#include <set>

namespace platform::mediaremote {
namespace {

using Dictionary = WexBase::Value::Dictionary;

// A playing player that permits everything, so that a test takes away just what it is about. The
// anchor says 10 s at time 1000, at rate 1 in a 200 s track; the position at time 1004 is
// therefore 14 s. Changing these numbers changes the expected values in the tests below.
MprisPlayerState controllable() {
    MprisPlayerState state;
    state.playbackStatus = "Playing";
    state.rate = 1.0;
    state.minimumRate = 0.5;
    state.maximumRate = 2.0;
    state.loopStatus = "None";
    state.shuffle = false;
    for (const auto* name : {"CanControl", "CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious"})
        state.can[name] = true;
    state.track.trackId = "/org/example/track/1";
    // This flag, not the look of the id, selects SetPosition for a jump; with it false the mapping
    // falls back to a relative Seek.
    state.track.trackIdIsObjectPath = true;
    state.track.lengthMicroseconds = 200'000'000;
    state.anchorMicroseconds = 10'000'000;
    state.anchorTime = 1000;
    return state;
}

// A set leaves out the order of the commands, so the tests compare which numbers are offered and
// not how they are listed.
std::set<std::uint32_t> commandNumbers(const MprisPlayerState& state) {
    std::set<std::uint32_t> numbers;
    for (const auto& info : supportedCommands(state)) numbers.insert(info.command);
    return numbers;
}

TEST(MprisMapping, PlaybackStatusesMapAndUnknownOnesReadAsNoneGiven) {
    // The match is exact and case-sensitive: "playing" gives 0 just as an empty or unknown status
    // does.
    const std::vector<std::pair<std::string, std::uint32_t>> cases{
        {"Playing", 1}, {"Paused", 2}, {"Stopped", 3}, {"playing", 0}, {"", 0}, {"Buffering", 0}};
    for (const auto& [status, state] : cases) EXPECT_EQ(playbackStateFromStatus(status), state) << status;
}

TEST(MprisMapping, SupportedCommandsFollowTheCanProperties) {
    auto state = controllable();
    EXPECT_EQ(commandNumbers(state), (std::set<std::uint32_t>{0, 1, 2, 3, 4, 5, 17, 18, 19, 24, 25, 26}));

    // Without CanGoNext command 4 goes, without CanSeek 17, 18 and 24, without a loop status 25,
    // and with equal rate limits 19. Shuffle (26) stays because the state still has a value for
    // it, even though that value is false.
    state.can["CanGoNext"] = false;
    state.can["CanSeek"] = false;
    state.loopStatus.reset();
    state.maximumRate = state.minimumRate; // a fixed rate cannot be changed
    EXPECT_EQ(commandNumbers(state), (std::set<std::uint32_t>{0, 1, 2, 3, 5, 26}));

    // CanControl overrides the rest: the list is empty although CanPlay and CanPause are still
    // true.
    state.can["CanControl"] = false;
    EXPECT_TRUE(supportedCommands(state).empty());
}

TEST(MprisMapping, CommandsBecomeTheirCalls) {
    const auto state = controllable();
    const double now = 1002; // two seconds after the anchor at rate 1: at 12 s
    struct Case {
        std::uint32_t command;
        std::optional<Dictionary> options;
        std::variant<MprisCommand, CommandStatus> expected;
    };
    // Out-of-range numbers are clamped, not refused: rate 8.0 becomes the maximum 2.0, position
    // 900 s the track's end at 200 s, and -4 s becomes 0. A skip back is a negative seek, so 0.001
    // s gives -1000 microseconds. A missing option or an unknown repeat mode is refused with
    // invalidOptions, while an unknown command number gives unsupportedCommand.
    const std::vector<Case> cases{
        {0, std::nullopt, MprisMethodCall{"Play"}},
        {1, std::nullopt, MprisMethodCall{"Pause"}},
        {2, std::nullopt, MprisMethodCall{"PlayPause"}},
        {3, std::nullopt, MprisMethodCall{"Stop"}},
        {4, std::nullopt, MprisMethodCall{"Next"}},
        {5, std::nullopt, MprisMethodCall{"Previous"}},
        {17, Dictionary{{"kMRMediaRemoteOptionSkipInterval", 30.0}}, MprisSeek{30'000'000}},
        {18, Dictionary{{"kMRMediaRemoteOptionSkipInterval", 0.001}}, MprisSeek{-1000}},
        {19, Dictionary{{"kMRMediaRemoteOptionPlaybackRate", 8.0}}, MprisSetProperty{"Rate", 2.0}},
        {19, Dictionary{{"kMRMediaRemoteOptionPlaybackRate", 0.75}}, MprisSetProperty{"Rate", 0.75}},
        {19, std::nullopt, CommandStatus::invalidOptions},
        {24, Dictionary{{"kMRMediaRemoteOptionPlaybackPosition", 50.0}},
         MprisSetPosition{"/org/example/track/1", 50'000'000}},
        {24, Dictionary{{"kMRMediaRemoteOptionPlaybackPosition", 900.0}},
         MprisSetPosition{"/org/example/track/1", 200'000'000}},
        {24, Dictionary{{"kMRMediaRemoteOptionPlaybackPosition", -4.0}}, MprisSetPosition{"/org/example/track/1", 0}},
        {25, Dictionary{{"kMRMediaRemoteOptionRepeatMode", 1}}, MprisSetProperty{"LoopStatus", std::string("None")}},
        {25, Dictionary{{"kMRMediaRemoteOptionRepeatMode", 2}}, MprisSetProperty{"LoopStatus", std::string("Track")}},
        {25, Dictionary{{"kMRMediaRemoteOptionRepeatMode", 3}},
         MprisSetProperty{"LoopStatus", std::string("Playlist")}},
        {25, Dictionary{{"kMRMediaRemoteOptionRepeatMode", 9}}, CommandStatus::invalidOptions},
        {26, Dictionary{{"kMRMediaRemoteOptionShuffleMode", 1}}, MprisSetProperty{"Shuffle", false}},
        {26, Dictionary{{"kMRMediaRemoteOptionShuffleMode", 3}}, MprisSetProperty{"Shuffle", true}},
        {6, std::nullopt, CommandStatus::unsupportedCommand},
        {131, std::nullopt, CommandStatus::unsupportedCommand},
    };
    for (const auto& c : cases) EXPECT_EQ(mprisCommand(c.command, c.options, state, now), c.expected) << c.command;
}

TEST(MprisMapping, SeekingWithoutAnObjectPathTrackSeeksByTheDifference) {
    auto state = controllable();
    state.track.trackId = "spotify:track:1"; // a text id cannot be handed to SetPosition
    state.track.trackIdIsObjectPath = false;
    const Dictionary options{{"kMRMediaRemoteOptionPlaybackPosition", 50.0}};
    // The player is at 10 s + 2 s = 12 s by now, so reaching 50 s takes a seek of 38 s forward.
    EXPECT_EQ(mprisCommand(24, options, state, 1002), (std::variant<MprisCommand, CommandStatus>(MprisSeek{38'000'000})));
}

TEST(MprisMapping, TheAnchorMovesOnlyWhenAReadPositionIsMoreThanASecondOff) {
    auto state = controllable();
    // Four seconds after the anchor at rate 1 gives 14 s. A read of 14.9 s is 0.9 s off and leaves
    // the anchor alone; a read of 40 s is 26 s off and replaces both the position and its time.
    EXPECT_EQ(extrapolatedPosition(state, 1004), 14'000'000);
    EXPECT_FALSE(reanchorIfOff(state, 14'900'000, 1004));
    EXPECT_EQ(state.anchorTime, 1000);
    EXPECT_TRUE(reanchorIfOff(state, 40'000'000, 1004));
    EXPECT_EQ(state.anchorMicroseconds, 40'000'000);
    EXPECT_EQ(state.anchorTime, 1004);

    state.playbackStatus = "Paused"; // a paused player stays where it is
    // The clock is 996 s past the anchor, yet the position is still the anchor's.
    EXPECT_EQ(extrapolatedPosition(state, 2000), 40'000'000);
}

TEST(MprisMapping, LongTextsAreCutAtACharacterBoundary) {
    std::string text(kMaximumTextBytes - 1, 'a');
    text += "\xC3\xA9\xC3\xA9"; // two two-byte characters across the limit
    // The first two-byte character would start on the last permitted byte and end one past it.
    // Cutting at the limit would leave half a character, so the whole character goes and the
    // result is one byte shorter than the limit.
    const auto cut = boundedText(text);
    EXPECT_EQ(cut.size(), kMaximumTextBytes - 1);
    EXPECT_EQ(boundedText("short"), "short");
}

// Without a track id the identifier is a 64-character hash that is stable for equal input and
// changes with the player's name or the URL. Once a track id exists it is used unchanged, whatever
// the other fields hold.
TEST(MprisMapping, ItemIdentifiersComeFromTheTrackIdElseFromAHash) {
    MprisTrack track{.title = std::string("Song"), .artists = {"A", "B"}};
    const auto hashed = itemIdentifier(track, "org.example.One");
    EXPECT_EQ(hashed.size(), 64U);
    EXPECT_EQ(itemIdentifier(track, "org.example.One"), hashed);
    EXPECT_NE(itemIdentifier(track, "org.example.Two"), hashed);
    track.url = "file:///music/song.ogg";
    EXPECT_NE(itemIdentifier(track, "org.example.One"), hashed);
    track.trackId = "/track/7";
    EXPECT_EQ(itemIdentifier(track, "org.example.One"), "/track/7");

    // The numeric form is derived from the identifier's text, is not negative and repeats for the
    // same text.
    const auto unique = uniqueIdentifierOf("/track/7");
    EXPECT_GE(unique, 0);
    EXPECT_EQ(uniqueIdentifierOf("/track/7"), unique);
    EXPECT_NE(uniqueIdentifierOf("/track/8"), unique);
}

TEST(MprisMapping, InfoCarriesTheRateOnlyWhilePlaying) {
    auto state = controllable();
    state.track.title = "Song";
    state.track.artists = {"A", "B"};
    state.loopStatus = "Playlist";
    state.shuffle = true;
    auto info = nowPlayingInfo(state, "org.example.One");
    EXPECT_EQ(info[kMRMediaRemoteNowPlayingInfoTitle], WexBase::Value("Song"));
    EXPECT_EQ(info[kMRMediaRemoteNowPlayingInfoArtist], WexBase::Value("A, B"));
    EXPECT_EQ(info[kMRMediaRemoteNowPlayingInfoDuration], WexBase::Value(200.0));
    // The elapsed time is the anchor's 10 s, not a position extrapolated to now; nowPlayingInfo is
    // given no clock.
    EXPECT_EQ(info[kMRMediaRemoteNowPlayingInfoElapsedTime], WexBase::Value(10.0));
    EXPECT_EQ(info[kMRMediaRemoteNowPlayingInfoPlaybackRate], WexBase::Value(1.0));
    EXPECT_EQ(info[kMRMediaRemoteNowPlayingInfoRepeatMode], WexBase::Value(3));
    EXPECT_EQ(info[kMRMediaRemoteNowPlayingInfoShuffleMode], WexBase::Value(3));

    // A value that does not apply is left out of the dictionary altogether, so a reader must test
    // for the key and not for zero.
    state.playbackStatus = "Paused";
    state.track.lengthMicroseconds.reset();
    info = nowPlayingInfo(state, "org.example.One");
    EXPECT_FALSE(info.contains(kMRMediaRemoteNowPlayingInfoPlaybackRate));
    EXPECT_FALSE(info.contains(kMRMediaRemoteNowPlayingInfoDuration));
}

} // namespace
} // namespace platform::mediaremote
