// The values now-playing buttons carry (outside input when they come back),
// the playback-state override on a manual clock, and the command and
// status-window intents against a scripted provider.

#include "ScriptedServiceProvider.hpp"

#include "WexloWidgetKitExtension/Intents/SendNowPlayingCommandAppIntent.hpp"
#include "WexloWidgetKitExtension/Intents/ShowStatusWindowAppIntent.hpp"
#include "WexloWidgetKitExtension/Stores/NowPlayingPlaybackStateOverrideStore.hpp"

#include "WidgetLogMessages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace WexloWidgetKitExtension;
using namespace std::chrono_literals;
using WexNowPlaying::NowPlayingCommand;
using WexNowPlaying::NowPlayingInfo;
using WexNowPlaying::PlaybackSnapshot;

namespace {

// Apart from the state, two calls give identical records, so snapshots made from separate calls
// compare equal. The tests rely on this when they rebuild the expected snapshot instead of keeping
// the first one. State 1 counts as playing and 2 as paused.
NowPlayingInfo playing(WexNowPlaying::MRPlaybackState state = 1) {
    NowPlayingInfo info;
    info.id = "song";
    info.title = "Song";
    info.playback.state = state;
    info.playback.playbackRate = 1;
    info.playback.elapsedTime = 12.5;
    info.playback.elapsedTimeTimestamp = 700000000;
    return info;
}

// Turns a throw into its message so that a table row can compare plain text. A body that returns
// normally gives "no error", which then shows up as a mismatch against the expected message.
// Exceptions not derived from std::exception pass through to the test framework.
std::string errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

// Decoding has two stages that fail differently. Text that is absent, oversized or not canonical
// base64 is refused with one of the IntentPayload messages, while well-formed text of the wrong
// record fails later with a DecodingError.
TEST(IntentPayload, RecordsRoundTripAndOnlyCanonicalTextOfTheExpectedRecordDecodes) {
    const auto command = NowPlayingCommand::skipForward(15);
    EXPECT_EQ(IntentPayload::decode<NowPlayingCommand>(IntentPayload::encode(command)), command);
    const auto snapshot = PlaybackSnapshot::make(playing());
    EXPECT_EQ(IntentPayload::decode<PlaybackSnapshot>(IntentPayload::encode(snapshot)), snapshot);
    // Valid text of a real command, so that the line break row below differs from an acceptable
    // payload by just one inserted character.
    const auto text = IntentPayload::encode(command);

    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::string error;
    };
    // Canonical means that one byte sequence has exactly one accepted text. In "QR==" the letters
    // stand for 16 and 17, in bits 010000 and 010001; the first eight bits are the byte 0x41 and
    // the four left over are 0001, where canonical text has 0000. The two long rows use only a
    // letter of the alphabet and come in whole groups of four, so it is their size that gets them
    // refused.
    const Case cases[] = {
        {"absent", std::nullopt, IntentPayload::kMissing},
        {"not the alphabet", "not base64!", IntentPayload::kNotBase64},
        {"a line break inside", text.substr(0, 8) + "\n" + text.substr(8), IntentPayload::kNotBase64},
        {"padding dropped", "QQ", IntentPayload::kNotBase64},
        // "QQ==" is the canonical text of the same byte.
        {"stray bits after the last byte", "QR==", IntentPayload::kNotBase64},
        {"1 MiB of text", std::string(1024 * 1024, 'A'), IntentPayload::kNotBase64},
        {"just over 64 KiB", std::string(IntentPayload::kMaximumTextSize + 4, 'A'), IntentPayload::kNotBase64},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(errorOf([&] { (void)IntentPayload::decode<NowPlayingCommand>(test.text); }), test.error);
    }
    // Base64 of another record is a decoding error, not a command.
    const auto foreign = IntentPayload::encode(PlaybackSnapshot::make(playing()));
    EXPECT_THROW((void)IntentPayload::decode<NowPlayingCommand>(foreign), WexFoundation::Coding::DecodingError);
}

TEST(NowPlayingRecordAppEntity, CarriesItsRecordAsText) {
    const NowPlayingCommandAppEntity entity(NowPlayingCommand::pause());
    ASSERT_TRUE(entity.encoded.has_value());
    EXPECT_EQ(entity.decode(), NowPlayingCommand::pause());
    EXPECT_EQ(NowPlayingCommandAppEntity::typeDisplayName, "Now Playing Command");
    EXPECT_EQ(NowPlayingContentItemAppEntity::propertyTitle, "Item");
    EXPECT_EQ(entity.displayRepresentation(), platform::intents::DisplayRepresentation{});
    // Every entity has an identity of its own.
    EXPECT_NE(NowPlayingCommandAppEntity(NowPlayingCommand::pause()).entityIdentifier(), entity.entityIdentifier());
    // A default-constructed entity has no text at all, which is reported as missing and not as bad
    // base64.
    EXPECT_EQ(errorOf([] { (void)NowPlayingCommandAppEntity().decode(); }), IntentPayload::kMissing);

    // A property list holds no null: such a command does not encode.
    LogRecorder log("ModernWidget");
    auto unencodable = NowPlayingCommand::play();
    unencodable.options = WexBase::Value::Dictionary{{"x", WexBase::Value()}};
    // The constructor does not throw when encoding fails. It leaves encoded empty and writes one
    // error line, so the failure surfaces later, when the entity is decoded.
    EXPECT_EQ(NowPlayingCommandAppEntity(unencodable).encoded, std::nullopt);
    const auto lines = WidgetTesting::widgetMessages(log);
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the line is the encoder's own message,
    // which is left open here; the whole line is printed if the check fails.
    EXPECT_EQ(lines[0].rfind(WidgetTesting::kErrorMark + "Failed to encode NowPlayingCommand for entity: ", 0), 0u) << lines[0];
}

// Time stands still until a test advances the clock, so the expiry limits can be hit to the
// millisecond. The clock is declared before the store because the store is built on it and must be
// destroyed first.
class OverrideStore : public ::testing::Test {
protected:
    platform::dispatch::ManualClock clock;
    NowPlayingPlaybackStateOverrideStore store{clock};
};

// An override is answered only while it is younger than 2000 ms and, if it came with a snapshot,
// only for a playback equal to that snapshot. At 1999 ms it still holds and at 2000 ms it is gone.
// Without a snapshot the playback is not compared, so even another song gets the override.
TEST_F(OverrideStore, AnOverrideLastsLessThanTwoSecondsAndWhileThePlaybackIsTheSnapshot) {
    const auto info = playing();
    struct Case {
        const char* name;
        std::optional<PlaybackSnapshot> snapshot;
        std::chrono::milliseconds after;
        // Edits the playback that is reported to the store after the snapshot was taken. An empty
        // function marks the NaN row, which is prepared separately.
        std::function<void(NowPlayingInfo&)> change;
        bool kept;
    };
    const Case cases[] = {
        {"same playback", PlaybackSnapshot::make(info), 1999ms, [](NowPlayingInfo&) {}, true},
        {"exactly at expiry", PlaybackSnapshot::make(info), 2000ms, [](NowPlayingInfo&) {}, false},
        {"no snapshot, other playback", std::nullopt, 1500ms, [](NowPlayingInfo& other) { other.id = "next"; }, true},
        {"one timestamp differs", PlaybackSnapshot::make(info), 0ms,
         [](NowPlayingInfo& other) { other.playback.elapsedTimeTimestamp += 0.001; }, false},
        {"a NaN never matches", std::nullopt, 0ms, {}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto reported = info;
        auto snapshot = test.snapshot;
        // Here the snapshot is taken from the very playback that is reported, so each field is the
        // same. The match still fails at 0 ms because a NaN does not compare equal to itself.
        if (!test.change) {
            reported.playback.elapsedTime = std::numeric_limits<double>::quiet_NaN();
            snapshot = PlaybackSnapshot::make(reported);
        } else {
            test.change(reported);
        }
        store.setOverride(2, snapshot);
        clock.advance(test.after);
        EXPECT_EQ(store.overrideState(reported), test.kept ? std::optional<WexNowPlaying::MRPlaybackState>(2) : std::nullopt);
        // Once dropped it never comes back, even for the snapshot's own playback.
        if (!test.kept) {
            // The query uses the untouched info, which matches the snapshot in the timestamp row.
            // An empty answer there shows that the earlier mismatch removed the override and did
            // not merely hide it for one query.
            EXPECT_EQ(store.overrideState(info), std::nullopt);
        }
        // Clears what a kept row leaves behind. The clock is not set back between rows, so the age
        // of an override has to count from its own setOverride call.
        store.setOverride(std::nullopt, std::nullopt);
    }
}

// The missing state decides, even though a snapshot is passed along: the store ends up empty and
// does not keep a snapshot without a state.
TEST_F(OverrideStore, NoStateClearsTheOverride) {
    store.setOverride(1, std::nullopt);
    store.setOverride(std::nullopt, PlaybackSnapshot::make(playing()));
    EXPECT_EQ(store.currentOverride(), std::nullopt);
    EXPECT_EQ(store.overrideState(playing()), std::nullopt);
}

// Four writers and four readers share one store for 500 rounds each. The clock stands still, so
// nothing expires and a reader can find only no override, 1 or 2; another value would mean a
// half-written one.
TEST_F(OverrideStore, ConcurrentSettersAndQueriesSeeWholeOverrides) {
    const auto info = playing();
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 4; ++writer) {
        threads.emplace_back([&, writer] {
            for (int round = 0; round < 500; ++round) {
                // Rounds 0, 3, 6 and so on clear the override, so readers also meet the change
                // between set and empty. Even writers store 1 and odd writers store 2.
                store.setOverride(round % 3 == 0 ? std::nullopt : std::optional<WexNowPlaying::MRPlaybackState>(1 + writer % 2),
                                  PlaybackSnapshot::make(info));
            }
        });
        threads.emplace_back([&] {
            for (int round = 0; round < 500; ++round) {
                const auto state = store.overrideState(info);
                EXPECT_TRUE(!state || *state == 1 || *state == 2);
            }
        });
    }
    // The threads refer to info and to the fixture's store, so they have to end before the test
    // body returns.
    for (auto& thread : threads) thread.join();
}

// The intents reach their store through the shared instance, so the fixture installs one that runs
// on its manual clock. Members are destroyed in reverse order: scope goes first and ends the
// installation while the store and its clock still exist.
class CommandIntent : public ::testing::Test {
protected:
    CommandIntent() {
        auto store = std::make_shared<NowPlayingPlaybackStateOverrideStore>(clock);
        overrides = store;
        scope.emplace(NowPlayingPlaybackStateOverrideStore::sharedInstance().install(store));
    }
    // Goes the way of a button press, from command and info through the intent to perform, and
    // returns the state left in the store. Empty means that no override is set afterwards.
    std::optional<WexNowPlaying::MRPlaybackState> run(const NowPlayingCommand& command, const std::optional<NowPlayingInfo>& info) {
        SendNowPlayingCommandAppIntent intent(NowPlayingCommandAppEntity(command), info);
        intent.perform();
        return overrides->currentOverride() ? std::optional(overrides->currentOverride()->state) : std::nullopt;
    }

    LogRecorder log{"ModernWidget"};
    WidgetTesting::InstalledScriptedProvider installed;
    platform::dispatch::ManualClock clock;
    std::shared_ptr<NowPlayingPlaybackStateOverrideStore> overrides;
    std::optional<WexBase::SharedInstance<NowPlayingPlaybackStateOverrideStore>::ScopedOverride> scope;
};

// What was playing is fixed when the intent is built, not when it is performed. Without info the
// intent counts as not playing and has no snapshot; with info the snapshot is kept as encoded
// text, which is why the check decodes it.
TEST_F(CommandIntent, TheInitialiserRecordsWhatTheButtonSaw) {
    const SendNowPlayingCommandAppIntent none(NowPlayingCommandAppEntity(NowPlayingCommand::play()), std::nullopt);
    EXPECT_EQ(none.isCurrentlyPlaying.value, false);
    EXPECT_EQ(none.playbackSnapshot.value, std::nullopt);
    const SendNowPlayingCommandAppIntent paused(NowPlayingCommandAppEntity(NowPlayingCommand::play()), playing(2));
    EXPECT_EQ(paused.isCurrentlyPlaying.value, false);
    EXPECT_EQ(IntentPayload::decode<PlaybackSnapshot>(paused.playbackSnapshot.value), PlaybackSnapshot::make(playing(2)));
    EXPECT_EQ(SendNowPlayingCommandAppIntent(NowPlayingCommandAppEntity(NowPlayingCommand::play()), playing(1)).isCurrentlyPlaying.value,
              true);
    EXPECT_EQ(paused.playbackSnapshot.title, "playbackSnapshot");
    EXPECT_EQ(SendNowPlayingCommandAppIntent::title, "SendNowPlayingCommandAppIntent");
}

TEST_F(CommandIntent, PerformSetsTheExpectedStateThenSendsTheCommand) {
    struct Case {
        const char* name;
        NowPlayingCommand command;
        std::optional<NowPlayingInfo> info;
        std::optional<WexNowPlaying::MRPlaybackState> expected;
    };
    // A stop command is made by replacing the id of a play command.
    auto stop = NowPlayingCommand::play();
    stop.id = WexNowPlaying::MRCommand::stop;
    // Play expects state 1, pause and stop expect 2. Toggle needs the recorded playback to know
    // which way it goes: 1 becomes 2, 2 becomes 1, and without a snapshot nothing can be expected.
    // Changing tracks sets no expectation either.
    const Case cases[] = {
        {"play", NowPlayingCommand::play(), std::nullopt, 1},
        {"pause", NowPlayingCommand::pause(), playing(1), 2},
        {"stop shows paused", stop, std::nullopt, 2},
        {"toggle while playing", NowPlayingCommand::togglePlayPause(), playing(1), 2},
        {"toggle while paused", NowPlayingCommand::togglePlayPause(), playing(2), 1},
        {"toggle without a snapshot", NowPlayingCommand::togglePlayPause(), std::nullopt, std::nullopt},
        {"next track", NowPlayingCommand::nextTrack(), playing(1), std::nullopt},
        {"previous track", NowPlayingCommand::previousTrack(), playing(1), std::nullopt},
    };
    std::size_t sent = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Starting from an override of 1 gives the rows that expect none their meaning: perform
        // has to remove an override that is there, not just refrain from setting one.
        overrides->setOverride(1, std::nullopt);
        EXPECT_EQ(run(test.command, test.info), test.expected);
        // The provider's list grows over the whole table, so the wait is for one more request than
        // in the row before. The test waits because the send need not have happened when perform
        // returns.
        const auto requests = installed.provider->requests.waitFor(++sent);
        ASSERT_EQ(requests.size(), sent);
        EXPECT_EQ(requests.back(), "nowPlayingSendCommand " + test.command.description());
    }
    const auto lines = WidgetTesting::widgetMessages(log);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("[PID: " + std::to_string(::getpid()) + "] SendNowPlayingCommandAppIntent.perform with ", 0) == 0;
    }));
}

TEST_F(CommandIntent, ABrokenCommandChangesNothingAndAFailedSendKeepsTheOverride) {
    overrides->setOverride(1, std::nullopt);
    SendNowPlayingCommandAppIntent broken;
    broken.command.value = NowPlayingCommandAppEntity();
    broken.command.value->encoded = "%%%";
    // The command is decoded before anything else is touched. The exception leaves perform, and
    // the override of 1 set above is still in place.
    EXPECT_EQ(errorOf([&] { broken.perform(); }), IntentPayload::kNotBase64);
    EXPECT_EQ(overrides->currentOverride()->state, 1u);

    // An unreadable snapshot only takes the toggle's expectation away.
    SendNowPlayingCommandAppIntent toggle(NowPlayingCommandAppEntity(NowPlayingCommand::togglePlayPause()), playing(1));
    toggle.playbackSnapshot.value = "not a snapshot";
    toggle.perform();
    // With a readable snapshot of state 1 this toggle would have set 2. Now the override is
    // cleared instead, but the command still goes out, as the request count below shows.
    EXPECT_EQ(overrides->currentOverride(), std::nullopt);

    installed.provider->failure = "helper gone";
    // A failed send does not reach the caller of perform. The expected state was set before the
    // send and stays at 2.
    EXPECT_NO_THROW(SendNowPlayingCommandAppIntent(NowPlayingCommandAppEntity(NowPlayingCommand::pause()), std::nullopt).perform());
    EXPECT_EQ(overrides->currentOverride()->state, 2u);
    // The two requests are the toggle and the pause; the broken command sent none.
    installed.provider->requests.waitFor(2);
    // The failure is logged some time after the request was recorded, so the log is polled: 400
    // rounds of 25 ms give it about ten seconds.
    for (int wait = 0; wait < 400; ++wait) {
        const auto lines = WidgetTesting::widgetMessages(log);
        if (std::find(lines.begin(), lines.end(), WidgetTesting::kErrorMark + "SendNowPlayingCommandAppIntent.perform failed: helper gone") !=
            lines.end()) {
            return;
        }
        std::this_thread::sleep_for(25ms);
    }
    ADD_FAILURE() << "the failed send was not logged";
}

// Unlike a playback command, this intent has sent its link by the time perform returns, so the
// requests are read without waiting. A failure is logged and also thrown on to the caller.
TEST(ShowStatusWindowAppIntent, SendsTheStatusWindowLinkAndPassesItsFailureOn) {
    LogRecorder log("ModernWidget");
    WidgetTesting::InstalledScriptedProvider installed;
    ShowStatusWindowAppIntent empty("");
    EXPECT_EQ(empty.deviceIdenfifier.title, "Device Identifier");
    empty.perform();
    EXPECT_EQ(installed.provider->requests.values(),
              std::vector<std::string>{"performWidgetAction " + WexUI::WUIWidgetDeepLink::showStatusWindow("").description()});

    installed.provider->failure = "no helper";
    EXPECT_EQ(errorOf([] { ShowStatusWindowAppIntent("A1").perform(); }), "no helper");
    const auto lines = WidgetTesting::widgetMessages(log);
    // The last two lines are counted from the end, so other messages may stand between the first
    // perform and the second. The first line ends after "with " because its device identifier is
    // empty.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ShowStatusWindowAppIntent.perform with ");
    EXPECT_EQ(lines[lines.size() - 2], "ShowStatusWindowAppIntent.perform with A1");
    EXPECT_EQ(lines.back(), "! ShowStatusWindowAppIntent.perform error: no helper");
}
