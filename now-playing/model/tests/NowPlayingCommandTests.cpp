/*
 * Checks that commands carry the right number, enabled flag and options, and that these survive
 * the round trip through the data class. Options are optional twice over: the dictionary may be
 * absent, and an entry may be missing or of the wrong type. The tests pin down how each case
 * reads, compares and hashes.
 */
#include "now-playing/model/NowPlayingCommand.hpp"
#include "now-playing/model/NowPlayingCommandData.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace WexNowPlaying;
using WexBase::Value;

namespace {

TEST(NowPlayingCommand, FactoriesCarryTheirNumberAndOneTypedOption) {
    struct Case {
        NowPlayingCommand command;
        std::int64_t number;
        std::string_view optionKey; // empty: no options
        Value option;
    };
    // The rate is written as double(1.1f) because the float widens to about 1.10000002; a plain
    // 1.1 would not compare equal.
    const std::vector<Case> cases = {
        {NowPlayingCommand::play(), 0, {}, {}},
        {NowPlayingCommand::pause(), 1, {}, {}},
        {NowPlayingCommand::togglePlayPause(), 2, {}, {}},
        {NowPlayingCommand::nextTrack(), 4, {}, {}},
        {NowPlayingCommand::previousTrack(), 5, {}, {}},
        {NowPlayingCommand::skipForward(15), 17, NowPlayingCommandOptionSkipInterval, 15.0},
        {NowPlayingCommand::skipBackward(30), 18, NowPlayingCommandOptionSkipInterval, 30.0},
        {NowPlayingCommand::changePlaybackRate(1.1f), 19, NowPlayingCommandOptionPlaybackRate, double(1.1f)},
        {NowPlayingCommand::seek(61.5), 24, NowPlayingCommandOptionPlaybackPosition, 61.5},
        {NowPlayingCommand::changeRepeatMode(3), 25, NowPlayingCommandOptionRepeatMode, 3},
        {NowPlayingCommand::changeShuffleMode(2), 26, NowPlayingCommandOptionShuffleMode, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.command.id.rawValue, c.number);
        EXPECT_TRUE(c.command.isEnabled) << c.number;
        // An empty key stands for commands that must have no dictionary at all, not merely an
        // empty one.
        if (c.optionKey.empty()) {
            EXPECT_FALSE(c.command.options) << c.number;
            continue;
        }
        // ASSERT leaves the test here, since the following lines dereference the options and the
        // entry found in them.
        ASSERT_TRUE(c.command.options) << c.number;
        EXPECT_EQ(c.command.options->size(), 1u) << c.number;
        ASSERT_NE(c.command.options->find(c.optionKey), nullptr) << c.number;
        // The numeric type stays: doubles as reals, modes as integers.
        EXPECT_EQ(*c.command.options->find(c.optionKey), c.option) << c.number;
    }
    EXPECT_EQ(NowPlayingCommand::skipForward(15).skipInterval(), 15);
}

TEST(NowPlayingCommand, SkipIntervalReadsZeroUntilSetAndKeepsOneEntry) {
    // play() has no options, so the first set must create the dictionary; the second must replace
    // the entry, keeping the size at 1.
    NowPlayingCommand command = NowPlayingCommand::play();
    EXPECT_EQ(command.skipInterval(), 0);
    command.setSkipInterval(10);
    ASSERT_TRUE(command.options);
    EXPECT_EQ(command.options->size(), 1u);
    command.setSkipInterval(30);
    EXPECT_EQ(command.options->size(), 1u);
    EXPECT_EQ(command.skipInterval(), 30);

    // A text "15" is not converted: the interval reads 0 until a number overwrites the entry.
    NowPlayingCommand withText{MRCommand::skipForward, true, Value::Dictionary{{std::string(NowPlayingCommandOptionSkipInterval), "15"}}};
    EXPECT_EQ(withText.skipInterval(), 0);
    withText.setSkipInterval(5);
    EXPECT_EQ(withText.skipInterval(), 5);
}

TEST(NowPlayingCommand, DisabledAndDescription) {
    const auto skip = NowPlayingCommand::skipForward(15);
    // disabled returns a changed copy that keeps the options; passing false enables the command
    // again.
    const auto off = skip.disabled(true);
    EXPECT_FALSE(off.isEnabled);
    EXPECT_EQ(off.options, skip.options);
    EXPECT_TRUE(off.disabled(false).isEnabled);

    EXPECT_EQ(NowPlayingCommand::pause().description(), "pause (enabled)");
    EXPECT_EQ(skip.description(), "skipForward (enabled)");
    // A number without a name is shown in parentheses, so an unknown command stays recognisable in
    // logs.
    EXPECT_EQ((NowPlayingCommand{{16}, true, std::nullopt}).description(), "(16) (enabled)");
    EXPECT_EQ((NowPlayingCommand{{16}, false, std::nullopt}).description(), "(16) (disabled)");
    EXPECT_EQ((NowPlayingCommand{{131}, true, std::nullopt}).description(), "playItemInPlaybackQueue (enabled)");
    EXPECT_EQ((NowPlayingCommand{{-1}, true, std::nullopt}).description(), "(-1) (enabled)");
    // Gaps in the named numbers. The next loop takes named ones, many of them neighbours of a gap
    // such as 28 beside 29, and checks that no parenthesis opens the text.
    for (const std::int64_t unnamed : {16, 29, 99, 111, 115, 117, 120, 123, 124, 126, 132}) {
        EXPECT_EQ(MRMediaRemoteCommand{unnamed}.description(), "(" + std::to_string(unnamed) + ")");
    }
    for (const std::int64_t named : {28, 100, 110, 116, 121, 122, 125, 127, 130}) {
        EXPECT_NE(MRMediaRemoteCommand{named}.description().front(), '(') << named;
    }
}

TEST(NowPlayingCommand, AbsentAndEmptyOptionsDiffer) {
    // Same number and flag, so the presence of the dictionary is the sole difference.
    const NowPlayingCommand absent{MRCommand::stop, true, std::nullopt};
    const NowPlayingCommand empty{MRCommand::stop, true, Value::Dictionary{}};
    EXPECT_NE(absent, empty);
    EXPECT_EQ(absent.id, empty.id);
    EXPECT_NE(std::hash<NowPlayingCommand>{}(absent), std::hash<NowPlayingCommand>{}(empty));

    // Options hash alike in any key order.
    const NowPlayingCommand ab{MRCommand::stop, true, Value::Dictionary{{"a", 1}, {"b", 2.5}}};
    // Same entries inserted in reverse; equal commands must hash equally or hashed containers
    // would miss them.
    const NowPlayingCommand ba{MRCommand::stop, true, Value::Dictionary{{"b", 2.5}, {"a", 1}}};
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(std::hash<NowPlayingCommand>{}(ab), std::hash<NowPlayingCommand>{}(ba));
}

TEST(NowPlayingCommandData, ComparesByNamedMethodAndConvertsFieldForField) {
    // Disabled as well as carrying an option, so all three fields differ from a default enabled
    // command.
    const auto command = NowPlayingCommand::seek(12).disabled(true);
    const NowPlayingCommandData a(command);
    const NowPlayingCommandData b(command);
    EXPECT_TRUE(a.isEqualTo(&b));
    EXPECT_FALSE(a.isEqualTo(nullptr));
    // Number 24 and the disabled flag agree with a, leaving the missing options to make the
    // difference.
    const NowPlayingCommandData other(24, false, std::nullopt);
    EXPECT_FALSE(a.isEqualTo(&other));
    EXPECT_EQ(NowPlayingCommand::make(a), command);
}

} // namespace
