/*
 * Checks how the router reads, publishes, cycles and writes the spatial audio settings of the
 * current output device. The fixture puts the raw properties on one in-memory output device; the
 * router turns them into two results, the settings with a mode for stereo and one for multichannel
 * content, and a state describing what is playing. Reading by fetchSpatialAudioInfo() and storing
 * by applySpatialAudioInfo() are separate steps, and activate() is what first fills the stored
 * state in these tests. The writing tests must call install() first and makeRecordsWritable()
 * after it, because install() puts the short values back.
 */
#include "audio/SpatialAudio/SpatialAudioSettingsForContent.hpp"
#include "audio/tests/AudioRouterTestFixture.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"

namespace WexAudio::testing {
namespace {

using WexFoundation::SpatialAudioMode;
using WexFoundation::SpatialAudioSettings;

// 501 is 0x01F5, which is why the written records below begin with the bytes F5 01.
constexpr std::int32_t kProcess = 501;

class RouterSpatialAudio : public AudioRouterTest {
protected:
    // speakers_ already has its value here: the base class and the member initializers run before
    // this body.
    RouterSpatialAudio() { setDefault(selector::kDefaultOutput, speakers_, false); }

    // The defaults describe stereo content playing with a fixed mode, so a test names just the
    // values it changes. nullopt means that the property does not exist, which is different from a
    // value of 0.
    struct Values {
        std::optional<std::uint32_t> available = 1;
        std::optional<std::int32_t> process = kProcess;
        std::optional<std::uint32_t> multichannel = 0;
        std::optional<std::uint32_t> stereo = 1;
        std::optional<std::uint32_t> headTracking = 0;
        std::optional<std::uint8_t> mode = 1;
        std::optional<std::uint32_t> codec = fourCharCode("aac ");
        std::optional<std::uint32_t> channels = 2;
    };
    // The array type takes exactly four characters and the terminator, so a code of the wrong
    // length does not compile; this is why "aac " needs its trailing space.
    template <class T>
    void put(const char (&code)[5], const std::optional<T>& value) {
        const PropertyAddress at{fourCharCode(code)};
        if (value) {
            system_->setValue(speakers_, at, *value, true);
        } else {
            // Removing the property makes the read fail, and also clears a value left by an
            // earlier row.
            system_->removeProperty(speakers_, at);
        }
    }
    // Sets or removes all eight properties on every call, so a table row never inherits anything
    // from the row before.
    void install(const Values& values) {
        put("spav", values.available);
        put("acsc", values.process);
        put("spcs", values.multichannel);
        put("spss", values.stereo);
        put("htst", values.headTracking);
        if (values.mode) {
            // This property is a six-byte block with the mode in its first byte, so it is stored
            // as raw data and not as a number through put().
            system_->setProperty(speakers_, {fourCharCode("spcf")}, WexBase::Data{*values.mode, 0, 0, 0, 0, 0}, true);
        } else {
            system_->removeProperty(speakers_, {fourCharCode("spcf")});
        }
        put("spfi", values.codec);
        put("spnc", values.channels);
    }
    // The written form of 'spcs' and 'spss' is the 8-byte record, which the
    // in-memory system accepts only over a value of that size.
    void makeRecordsWritable() {
        // Replaces both flags with eight zero bytes. A later install() would put numbers back, and
        // the records could not be written any more.
        for (const auto code : {fourCharCode("spcs"), fourCharCode("spss")}) {
            system_->setProperty(speakers_, {code}, WexBase::Data(8, 0), true);
        }
    }
    // Picks the two spatial records out of all recorded writes, in the order they were made.
    // Refused attempts are included and nothing is cleared between calls, so counts grow through a
    // test.
    std::vector<platform::audio::InMemoryAudioObjectSystem::Access> spatialWrites() {
        std::vector<platform::audio::InMemoryAudioObjectSystem::Access> found;
        for (const auto& write : system_->writes()) {
            if (write.address.selector == fourCharCode("spcs") || write.address.selector == fourCharCode("spss")) {
                found.push_back(write);
            }
        }
        return found;
    }

    ObjectID speakers_ = addOutput("speakers");
};

TEST_F(RouterSpatialAudio, ReadingStepsAndTheirFailures) {
    using Settings = std::optional<SpatialAudioSettings>;
    struct Case {
        std::string name;
        Values values;
        Settings settings;
        std::optional<std::int64_t> channels;  // of the state; none: no state
    };
    // The first field is the mode for stereo content and the second the one for multichannel
    // content. With 'spcs' at 0 the second stays empty, which is not the same as off.
    const Settings stereoHeadTracked = SpatialAudioSettings{SpatialAudioMode::headTracked, std::nullopt};
    const Settings stereoFixed = SpatialAudioSettings{SpatialAudioMode::fixed, std::nullopt};
    // Two kinds of failure are told apart. Without availability, process, stereo flag, head
    // tracking or mode there are neither settings nor state; without codec or channel count the
    // settings survive and just the state is missing. The 0x80 row shows that a mode byte other
    // than 0 is not enough to be on.
    for (const auto& [name, values, settings, channels] : std::vector<Case>{
             {"head tracked stereo", {.headTracking = 1}, stereoHeadTracked, 2},
             {"fixed both", {.multichannel = 1, .channels = 6}, SpatialAudioSettings{SpatialAudioMode::fixed, SpatialAudioMode::fixed}, 6},
             {"mode byte 0x80 is off", {.mode = 0x80}, SpatialAudioSettings{SpatialAudioMode::off, std::nullopt}, 2},
             {"mode byte 0 is off", {.headTracking = 1, .mode = 0}, SpatialAudioSettings{SpatialAudioMode::off, std::nullopt}, 2},
             {"no availability", {.available = std::nullopt}, std::nullopt, std::nullopt},
             {"availability 0", {.available = 0}, std::nullopt, std::nullopt},
             {"no process", {.process = std::nullopt}, std::nullopt, std::nullopt},
             {"no stereo flag", {.stereo = std::nullopt}, std::nullopt, std::nullopt},
             {"no head tracking", {.headTracking = std::nullopt}, std::nullopt, std::nullopt},
             {"no mode", {.mode = std::nullopt}, std::nullopt, std::nullopt},
             {"no codec keeps the settings", {.codec = std::nullopt}, stereoFixed, std::nullopt},
             {"no channel count keeps the settings", {.channels = std::nullopt}, stereoFixed, std::nullopt},
         }) {
        install(values);
        const auto [read, state] = router_->fetchSpatialAudioInfo();
        EXPECT_EQ(read, settings) << name;
        // The channel column also says whether a state is expected at all, so both sides are
        // tested for presence before being compared.
        EXPECT_EQ(state.has_value(), channels.has_value()) << name;
        if (state && channels) {
            EXPECT_EQ(state->channelCount, *channels) << name;
            EXPECT_EQ(state->isMultichannel, *channels > 2) << name;
            EXPECT_EQ(state->processIdentifier, kProcess) << name;
            EXPECT_EQ(state->rawCodec, fourCharCode("aac ")) << name;
        }
    }
}

TEST_F(RouterSpatialAudio, ChannelCountDecidesTheKindOfContent) {
    // The multichannel flag is 1 in both rows, so it is the count that decides: 2 is stereo, 3 is
    // multichannel.
    for (const auto& [channels, multichannel] : std::vector<std::pair<std::uint32_t, bool>>{{2, false}, {3, true}}) {
        install({.multichannel = 1, .channels = channels});
        EXPECT_EQ(router_->fetchSpatialAudioInfo().second->isMultichannel, multichannel) << channels;
    }
}

TEST_F(RouterSpatialAudio, PublishingKeepsTheStateWhenTheCodecCannotBeReadAndAnnouncesChanges) {
    install({});
    activate();
    const auto first = router_->spatialAudioState().value();
    ASSERT_TRUE(first);

    // The settings become head tracked, but without a codec there is no state. Applying that pair
    // updates the settings, keeps the old state and announces nothing.
    install({.headTracking = 1, .codec = std::nullopt});
    const auto [settings, state] = router_->fetchSpatialAudioInfo();
    router_->applySpatialAudioInfo(settings, state);
    EXPECT_EQ(router_->spatialAudioSettings().value(), (SpatialAudioSettings{SpatialAudioMode::headTracked, std::nullopt}));
    EXPECT_EQ(router_->spatialAudioState().value(), first);
    EXPECT_TRUE(only<Event::SpatialAudioStateChanged>(takeEvents()).empty());

    // The codec is back and head tracking is the one difference from the first install, so this is
    // the change that must be announced, with the old and the new state.
    install({.headTracking = 1});
    const auto [newSettings, newState] = router_->fetchSpatialAudioInfo();
    router_->applySpatialAudioInfo(newSettings, newState);
    const auto changes = only<Event::SpatialAudioStateChanged>(takeEvents());
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].route.id, speakers_);
    EXPECT_EQ(changes[0].previousState, first);
    EXPECT_EQ(changes[0].currentState, newState);
}

TEST_F(RouterSpatialAudio, NotificationsAreThrottledAndOnlyDevicesCount) {
    install({});
    activate();
    install({.headTracking = 1});
    // Reads of the channel count serve as the measure of how often the router fetched the
    // information again.
    const auto reads = system_->readCount(speakers_, fourCharCode("spnc"));
    auto& center = platform::dispatch::NotificationCenter::defaultCenter();
    center.post({.name = CoreAudioHub::spatialAudioStateChanged, .object = std::string("not a device")});
    router_->waitUntilIdleForTesting();
    EXPECT_EQ(system_->readCount(speakers_, fourCharCode("spnc")), reads);
    // Posted without waiting in between, so that all three fall into one throttle window.
    for (int burst = 0; burst < 3; ++burst) {
        center.post({.name = CoreAudioHub::spatialAudioStateChanged, .object = device(speakers_)});
    }
    // The posts must have been taken in before the clock moves, and the delayed read must have
    // finished before it is counted; hence a wait on either side of the advance.
    router_->waitUntilIdleForTesting();
    advance(250ms);
    router_->waitUntilIdleForTesting();
    // The dropped one opened the window; the latest of the burst is read once.
    EXPECT_EQ(system_->readCount(speakers_, fourCharCode("spnc")), reads + 1);
    EXPECT_EQ(only<Event::SpatialAudioStateChanged>(takeEvents()).size(), 1U);
}

TEST_F(RouterSpatialAudio, ModeCycleChangesOnlyThePlayingKindOfContent) {
    struct Case {
        Values values;
        std::optional<SpatialAudioSettings> next;
    };
    // The modes go from off to fixed, to head tracked and back to off. The kind that is not
    // playing is nullopt, meaning leave it alone: with six channels and a fixed mode, the result
    // is {nullopt, headTracked}. Without availability there is no next step.
    for (const auto& [values, next] : std::vector<Case>{
             {{.mode = 0}, SpatialAudioSettings{SpatialAudioMode::fixed, std::nullopt}},
             {{}, SpatialAudioSettings{SpatialAudioMode::headTracked, std::nullopt}},
             {{.headTracking = 1}, SpatialAudioSettings{SpatialAudioMode::off, std::nullopt}},
             {{.multichannel = 1, .channels = 6}, SpatialAudioSettings{std::nullopt, SpatialAudioMode::headTracked}},
             // Multichannel content without a multichannel mode: both become fixed.
             {{.multichannel = 0, .channels = 6}, SpatialAudioSettings{SpatialAudioMode::fixed, SpatialAudioMode::fixed}},
             {{.available = 0}, std::nullopt},
         }) {
        install(values);
        EXPECT_EQ(router_->settingsForNextSpatialAudioModeInSwitchSequence(), next);
    }
    // The second argument selects the multichannel field; the stereo field then stays empty.
    EXPECT_EQ(makeSpatialAudioSettings(SpatialAudioMode::off, true), (SpatialAudioSettings{std::nullopt, SpatialAudioMode::off}));
}

TEST_F(RouterSpatialAudio, ApplyingWritesLittleEndianRecordsAndStoresTheSettings) {
    install({});
    makeRecordsWritable();
    router_->applySpatialAudioSettings({SpatialAudioMode::off, SpatialAudioMode::headTracked});
    const auto writes = spatialWrites();
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[0].address.selector, fourCharCode("spcs"));
    // The process comes first with its low byte in front, F5 01 00 00 for 501. The next two bytes
    // are 1 and 1 for head tracked, and 0 and 0 for off in the stereo record below.
    EXPECT_EQ(writes[0].value, (WexBase::Data{0xF5, 0x01, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(writes[1].address.selector, fourCharCode("spss"));
    EXPECT_EQ(writes[1].value, (WexBase::Data{0xF5, 0x01, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(router_->spatialAudioSettings().value(), (SpatialAudioSettings{SpatialAudioMode::off, SpatialAudioMode::headTracked}));

    // A failed write fails the call and keeps the stored settings; both writes are tried.
    system_->failWrites(speakers_, {fourCharCode("spcs")}, platform::audio::AudioObjectError::Code::badObject);
    try {
        router_->applySpatialAudioSettings({SpatialAudioMode::fixed, SpatialAudioMode::fixed});
        ADD_FAILURE() << "no error";
    } catch (const AudioRouter::RouteError& error) {
        EXPECT_EQ(error.errorDescription(), "Internal error");
    }
    // Two writes from the first call and two from the failed one. 'spcs' is written first, so its
    // failure did not stop the 'spss' write.
    EXPECT_EQ(spatialWrites().size(), 4U);
    EXPECT_EQ(router_->spatialAudioSettings().value(), (SpatialAudioSettings{SpatialAudioMode::off, SpatialAudioMode::headTracked}));
}

TEST_F(RouterSpatialAudio, UpdatingAnotherRouteFailsAndWritesNothing) {
    install({});
    // Added but not made the default, so the speakers remain the current output route.
    const auto other = addOutput("other");
    activate();
    makeRecordsWritable();
    try {
        router_->updateSpatialAudio(AudioRoute(device(other), AudioRoute::Scope::output), {SpatialAudioMode::fixed, std::nullopt});
        ADD_FAILURE() << "no error";
    } catch (const LodoFoundation::TextError& error) {
        EXPECT_EQ(error.errorDescription(), "Can't update Spatial Audio settings for route that's not the current output route");
    }
    EXPECT_TRUE(spatialWrites().empty());
    // The same call with the current route goes through. The empty multichannel mode causes no
    // write, which leaves one record.
    router_->updateSpatialAudio(*router_->currentOutputRoute().value(), {SpatialAudioMode::fixed, std::nullopt});
    EXPECT_EQ(spatialWrites().size(), 1U);
}

TEST_F(RouterSpatialAudio, WithoutAnOutputDeviceTheIdentifierQueryFails) {
    setDefault(selector::kDefaultOutput, platform::audio::kUnknownObject, false);
    // The combined fetch answers with two empty values when there is no device, while the query
    // for the process alone throws.
    EXPECT_EQ(router_->fetchSpatialAudioInfo(), (std::pair<std::optional<SpatialAudioSettings>, std::optional<SpatialAudioState>>{}));
    try {
        (void)router_->fetchSpatialAudioProcessIdentifier();
        ADD_FAILURE() << "no error";
    } catch (const AudioRouter::RouteError& error) {
        EXPECT_EQ(error.errorDescription(), "Output device unavailable");
    }
}

TEST_F(RouterSpatialAudio, ModeReadsMultichannelFirstAndSetsThePlayingKind) {
    // Nothing has been stored before activate(), and that reads as off.
    EXPECT_EQ(router_->spatialAudioMode(), SpatialAudioMode::off);
    router_->setSpatialAudioMode(SpatialAudioMode::fixed);  // no state: nothing
    install({.multichannel = 1, .headTracking = 0});
    activate();
    // Setting a mode does nothing without a state, so the steps below depend on this one.
    ASSERT_TRUE(router_->spatialAudioState().value());
    EXPECT_EQ(router_->spatialAudioMode(), SpatialAudioMode::fixed);
    makeRecordsWritable();

    router_->setSpatialAudioMode(SpatialAudioMode::off);  // stereo content: only the stereo mode changes
    advance(0ms);
    EXPECT_EQ(router_->spatialAudioSettings().value(), (SpatialAudioSettings{SpatialAudioMode::off, SpatialAudioMode::fixed}));
    const auto writes = spatialWrites();
    // Both records are written although one mode changed: 'spcs' repeats the fixed multichannel
    // mode, and 'spss' follows with the new stereo mode.
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[1].address.selector, fourCharCode("spss"));
}

} // namespace
} // namespace WexAudio::testing
