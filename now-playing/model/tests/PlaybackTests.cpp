/*
 * Checks how a playback record and a moment in time become elapsed and remaining seconds, clock
 * text, seek targets and media-kind choices. Most tests build a record with playing(), wrap it in
 * a placeholder item with itemWith(), and run a table of cases against it. Dates are passed in as
 * fixed numbers, so no result depends on the real clock. Results are compared exactly, which makes
 * a change in rounding or clamping fail a row. The last tests cover snapshot matching and the
 * identity and subtitle an item shows.
 */
#include "NowPlayingFixtures.hpp"

#include "now-playing/model/NowPlayingInfo.hpp"
#include "now-playing/model/PlaybackContainer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace WexNowPlaying;
using WexBase::Date;

namespace {

// Compares unequal even to itself, so EXPECT_EQ could never accept it as a result; the tables use
// it as input only.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A start or timestamp of 0 counts as absent, so a caller picks the source of the position by
// leaving the other at 0. A duration of 0 likewise puts no upper limit on the position.
PlaybackData playing(double elapsed, double start, double timestamp, float rate, double duration = 0) {
    PlaybackData playback;
    playback.duration = duration;
    playback.elapsedTime = elapsed;
    playback.playbackStartTime = start;
    playback.elapsedTimeTimestamp = timestamp;
    playback.playbackRate = rate;
    playback.state = kMRPlaybackStatePlaying;
    return playback;
}

NowPlayingInfo itemWith(PlaybackData playback) {
    NowPlayingInfo info = NowPlayingInfo::placeholder();
    info.playback = std::move(playback);
    return info;
}

TEST(PlaybackPosition, ElapsedTimeOnAFixedClock) {
    struct Case {
        std::string name;
        PlaybackData playback;
        double now;
        bool respectRate;
        double expected;
    };
    // Start, timestamp and a late date are all present here, yet the paused state makes the stored
    // 12.5 the answer, fraction included.
    PlaybackData paused = playing(12.5, 100, 110, 1);
    paused.state = kMRPlaybackStatePaused;
    // From the timestamp, 10 + (130 - 100) gives 40. A respected rate of 2 scales the whole sum,
    // (10 + 30) * 2 = 80, not just the 30 seconds since the timestamp. From the start time, 1000.7
    // - 960 = 40.7 is floored to 40. With a timestamp later than the date, nothing is added and
    // 10.5 keeps its fraction.
    const std::vector<Case> cases = {
        {"paused: as it stands, not floored", paused, 500, true, 12.5},
        {"from the timestamp", playing(10, 0, 100, 1), 130, true, 40},
        {"rate 2 respected", playing(10, 0, 100, 2), 130, true, 80},
        {"rate 2 not respected", playing(10, 0, 100, 2), 130, false, 40},
        {"rate 0 counts as 1", playing(10, 0, 100, 0), 130, true, 40},
        {"a negative rate counts as 1", playing(10, 0, 100, -1), 130, true, 40},
        {"from the start time, floored", playing(0, 960, 0, 1), 1000.7, true, 40},
        {"no start and no timestamp", playing(10, 0, 0, 1), 130, true, 0},
        {"a timestamp in the future", playing(10.5, 0, 200, 1), 130, true, 10.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calculatedElapsedTime(c.playback, Date{c.now}, c.respectRate), c.expected) << c.name;
    }
    // Without a duration nothing remains. With one, the difference is floored: 100.5 - 40 = 60.5
    // gives 60.
    EXPECT_EQ(calculatedTimeRemaining(playing(10, 0, 100, 1, 0), Date{130}), 0);
    EXPECT_EQ(calculatedTimeRemaining(playing(10, 0, 100, 1, 100.5), Date{130}), 60);
}

TEST(PlaybackPosition, DisplayTimesStayWithinTheDuration) {
    struct Case {
        double duration;
        double now; // playing from 0 at rate 1
        double elapsed;
        double remaining;
    };
    // The position is held between 0 and the duration: 400 of 300 shows 300 with 0 left, and -50
    // shows 0 with 300 left. A duration that is zero, negative, infinite or NaN gives 0 for both
    // times.
    const std::vector<Case> cases = {
        {300, 100, 100, 200}, {300, 400, 300, 0}, {300, -50, 0, 300},
        {0, 100, 0, 0},       {-5, 100, 0, 0},    {kInfinity, 100, 0, 0}, {kNaN, 100, 0, 0},
    };
    for (const auto& c : cases) {
        // The start is 1 because a start of 0 would count as absent. The date below is shifted by
        // the same 1, so c.now is the raw position.
        const NowPlayingInfo info = itemWith(playing(0, 1, 0, 1, c.duration));
        const Date date{1 + c.now};
        EXPECT_EQ(displayElapsedTime(info, date, true), c.elapsed) << c.duration << " at " << c.now;
        EXPECT_EQ(displayTimeRemaining(info, date), c.remaining) << c.duration << " at " << c.now;
    }
    const NowPlayingInfo info = itemWith(playing(0, 1, 0, 1, 200));
    // A plain number is a fraction of the duration, and here it is not clamped: 1.5 * 200 = 300,
    // leaving 200 - 300 = -100.
    EXPECT_EQ(computeElapsedTime(info, 1.5), 300);
    EXPECT_EQ(computeTimeRemaining(info, 1.5), -100);
}

TEST(PlaybackPosition, FormatterFitsTheDuration) {
    struct Case {
        double duration;
        double seconds;
        std::optional<std::string> text;
    };
    // The duration, not the time shown, decides whether hours appear: 5 seconds is "0:05" for 3599
    // but "0:00:05" for 3600. Without hours the minutes run past 59, so 4000 is "66:40". Fractions
    // are dropped, as in 3725.9 to "1:02:05", and seconds that are not finite give no text.
    const std::vector<Case> cases = {
        {3599, 5, "0:05"},           {3599, 3599, "59:59"},      {3600, 5, "0:00:05"},
        {3600, 3600, "1:00:00"},     {7200, 3725.9, "1:02:05"},  {kNaN, 65, "1:05"},
        {3599, 4000, "66:40"},       {3599, -65, "-1:05"},       {3599, kNaN, std::nullopt},
        {3600, kInfinity, std::nullopt},
    };
    for (const auto& c : cases) {
        const NowPlayingInfo info = itemWith(playing(0, 0, 0, 1, c.duration));
        EXPECT_EQ(timeFormatter(info).string(c.seconds), c.text) << c.duration << " / " << c.seconds;
    }
    const NowPlayingInfo hour = itemWith(playing(0, 1, 0, 1, 3600));
    // The argument type picks the overload: a Date is a moment, a double a fraction. At 61
    // seconds, 3600 - 61 = 3539 remains, which is "0:58:59"; at fraction 0.25, 2700 seconds
    // remain.
    EXPECT_EQ(formattedElapsedTime(hour, Date{1 + 61}), "0:01:01");
    EXPECT_EQ(formattedTimeRemaining(hour, Date{1 + 61}), "0:58:59");
    EXPECT_EQ(formattedElapsedTime(hour, 0.5), "0:30:00");
    EXPECT_EQ(formattedTimeRemaining(hour, 0.25), "0:45:00");
    EXPECT_EQ(NowPlayingInfo::placeholderTimeString, "--:--");
}

TEST(PlaybackPosition, UpdateStateFreezesOrRestartsTheCount) {
    struct Case {
        std::string name;
        PlaybackData before;
        MRPlaybackState state;
        double at;
        double elapsed, timestamp, start;
    };
    PlaybackData pausedAt40 = playing(40, 0, 900, 2);
    pausedAt40.state = kMRPlaybackStatePaused;
    PlaybackData pausedRate0 = pausedAt40;
    pausedRate0.playbackRate = 0;
    // A change of state stores the position, stamps it with the date and sets the start to date -
    // elapsed / rate. Pausing at 1400 from 960 gives 440, capped at 300, so the start moves to
    // 1400 - 300 = 1100; without a duration 440 stands. Playing from 40 at rate 2 gives 1000 - 40
    // / 2 = 980. A start in the future counts as position 0.
    const std::vector<Case> cases = {
        {"pause mid-item", playing(0, 960, 0, 1, 300), kMRPlaybackStatePaused, 1000, 40, 1000, 960},
        {"pause past the end", playing(0, 960, 0, 1, 300), kMRPlaybackStatePaused, 1400, 300, 1400, 1100},
        {"pause without a duration", playing(0, 960, 0, 1, 0), kMRPlaybackStatePaused, 1400, 440, 1400, 960},
        {"play at rate 2", pausedAt40, kMRPlaybackStatePlaying, 1000, 40, 1000, 980},
        {"play at rate 0 counts as 1", pausedRate0, kMRPlaybackStatePlaying, 1000, 40, 1000, 960},
        {"stop before the start", playing(0, 2000, 0, 1, 300), 3, 1000, 0, 1000, 1000},
    };
    for (const auto& c : cases) {
        PlaybackData playback = c.before;
        playback.updateState(c.state, Date{c.at});
        EXPECT_EQ(playback.state, c.state) << c.name;
        EXPECT_EQ(playback.elapsedTime, c.elapsed) << c.name;
        EXPECT_EQ(playback.elapsedTimeTimestamp, c.timestamp) << c.name;
        EXPECT_EQ(playback.playbackStartTime, c.start) << c.name;
    }
    // The same state changes nothing, stale timestamps or not.
    const PlaybackData stale = playing(5, 1, 2, 1, 300);
    PlaybackData same = stale;
    // Recounting at this late date would run into the duration of 300 and move the start, so
    // equality proves that nothing was recomputed.
    same.updateState(kMRPlaybackStatePlaying, Date{99999});
    EXPECT_EQ(same, stale);
    // A clock that is no number changes only the state.
    PlaybackData noClock = stale;
    noClock.updateState(kMRPlaybackStatePaused, Date{kNaN});
    EXPECT_EQ(noClock.elapsedTime, 5);
    EXPECT_EQ(noClock.state, kMRPlaybackStatePaused);
}

TEST(PlaybackCommands, SupportAndSkipsAsSeeks) {
    NowPlayingInfo seekable = itemWith(playing(0, 1, 0, 1, 300));
    seekable.playback.commands.emplace(MRCommand::seekToPlaybackPosition, NowPlayingCommand::seek(0));
    NowPlayingInfo seekDisabled = seekable;
    // The entry stays in the map but is switched off, which takes away the skips that seeking
    // would otherwise provide.
    seekDisabled.playback.commands[MRCommand::seekToPlaybackPosition].isEnabled = false;
    const NowPlayingInfo none = itemWith(playing(0, 1, 0, 1, 300));

    EXPECT_TRUE(seekable.isSupportedCommand(MRCommand::skipBackward));
    EXPECT_TRUE(seekable.isSupportedCommand(MRCommand::skipForward));
    EXPECT_FALSE(seekDisabled.isSupportedCommand(MRCommand::skipBackward));
    EXPECT_FALSE(seekDisabled.supportedCommand(MRCommand::seekToPlaybackPosition));
    EXPECT_FALSE(seekable.isSupportedCommand(MRCommand::nextTrack));

    const auto back = NowPlayingCommand::skipBackward(15).disabled(true);
    // The item's own support decides isEnabled, overriding the disabled flag passed in, while the
    // options, here the interval, are kept.
    const auto enabledBack = seekable.command(back);
    EXPECT_TRUE(enabledBack.isEnabled);
    EXPECT_EQ(enabledBack.options, back.options);

    struct Case {
        std::string name;
        const NowPlayingInfo* info;
        NowPlayingCommand command;
        double position; // live position at the date
        NowPlayingCommand expected;
    };
    // A skip becomes a seek to the live position plus or minus the interval. The lower limit of 0
    // applies to forward skips alone: 10 - 30 stops at 0, while backward 10 - 15 stays -5.
    // Commands that are no skips, and skips on an item that cannot seek, come back unchanged.
    const std::vector<Case> cases = {
        {"forward 15 at 100", &seekable, NowPlayingCommand::skipForward(15), 100, NowPlayingCommand::seek(115)},
        {"backward 15 at 10 goes below 0", &seekable, NowPlayingCommand::skipBackward(15), 10, NowPlayingCommand::seek(-5)},
        {"forward -30 at 10 stops at 0", &seekable, NowPlayingCommand::skipForward(-30), 10, NowPlayingCommand::seek(0)},
        {"nothing to seek or skip with", &none, NowPlayingCommand::skipBackward(15), 10, NowPlayingCommand::skipBackward(15)},
        {"not a skip", &seekable, NowPlayingCommand::play(), 10, NowPlayingCommand::play()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.info->effectiveSkipCommand(c.command, Date{1 + c.position}), c.expected) << c.name;
    }
}

TEST(PlaybackMediaKind, SubtypeFromDurationAndSkipPreference) {
    struct Case {
        MRContentItemMediaType type;
        MRContentItemMediaSubType subtype;
        double duration;
        MRContentItemMediaSubType effective;
        bool prefersSkips;
    };
    // An unset subtype of 0 is filled in from the duration: 600 and above gives 4, while less or
    // NaN gives 1. A subtype already set is kept, even 1 at 7200 seconds. Media type 2 prefers
    // skips whatever its short duration.
    const std::vector<Case> cases = {
        {1, 0, 600, 4, true}, {1, 0, 599.99, 1, false}, {1, 0, kNaN, 1, false},
        {1, 3, 10, 3, false}, {2, 1, 10, 1, true},      {1, 1, 7200, 1, false},
    };
    for (const auto& c : cases) {
        NowPlayingInfo info = itemWith(playing(0, 0, 0, 1, c.duration));
        info.mediaType = c.type;
        info.mediaSubType = c.subtype;
        EXPECT_EQ(info.effectiveMediaSubtype(), c.effective) << c.subtype << " " << c.duration;
        EXPECT_EQ(info.prefersSkipCommandsOverTrackNavigation(), c.prefersSkips) << c.subtype << " " << c.duration;
    }
    EXPECT_EQ(repeatModeDescription(0), "unknown");
    EXPECT_EQ(repeatModeDescription(4), "unknown");
    EXPECT_EQ(repeatModeDescription(3), "all");
    EXPECT_EQ(shuffleModeDescription(2), "albums");
    EXPECT_EQ(playbackSpeedDescription(2), "slower");
    EXPECT_EQ(mediaTypeDescription(2), "video");
    EXPECT_EQ(mediaSubtypeDescription(7), "homeMedia");
    EXPECT_EQ(mediaSubtypeDescription(8), "unknown");
}

TEST(PlaybackSnapshot, MatchesOnlyTheSameSixValues) {
    const NowPlayingInfo info = WexNowPlaying::testing::fullInfo();
    const PlaybackSnapshot snapshot = info.playbackSnapshot();
    EXPECT_EQ(snapshot, PlaybackSnapshot::make(info));
    EXPECT_TRUE(snapshot.matches(info));

    NowPlayingInfo moved = info;
    moved.playback.elapsedTimeTimestamp += 1;
    EXPECT_FALSE(snapshot.matches(moved));
    NowPlayingInfo nan = info;
    nan.playback.elapsedTime = kNaN;
    // A snapshot taken from this very item still fails to match it, because the NaN elapsed time
    // is unequal to itself.
    EXPECT_FALSE(PlaybackSnapshot::make(nan).matches(nan));
}

TEST(NowPlayingInfoViews, TimelineSubtitleAndDisplayIdentity) {
    NowPlayingInfo a = itemWith(playing(0, 0, 0, 1, 0));
    a.id = "x";
    a.title = "One";
    NowPlayingInfo b = a;
    b.title = "Two";
    // A duration of 0 leaves no timeline, and then the title is part of the identity, so two
    // titles under one id are two items.
    EXPECT_TRUE(a.hasUnavailablePlaybackTimeline());
    EXPECT_NE(a.displayItemIdentity(), b.displayItemIdentity());
    // With a timeline the title no longer counts, and the two become the same item again. An
    // always-live item brings the title back despite its duration.
    a.playback.duration = b.playback.duration = 200;
    EXPECT_EQ(a.displayItemIdentity(), b.displayItemIdentity());
    a.isAlwaysLive = true;
    EXPECT_EQ(a.displayItemIdentity().dynamicTitle, "One");

    a.artist = "Artist";
    EXPECT_EQ(a.subtitle(), "Artist");
    // Takes precedence over the artist, which is still set.
    a.podcastChapterTitle = "Chapter";
    EXPECT_EQ(a.subtitle(), "Chapter");
}

} // namespace
