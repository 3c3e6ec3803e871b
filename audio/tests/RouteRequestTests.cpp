/*
 * Runs complete route requests for a headset and checks the output and input defaults, volume,
 * mute, spatial audio settings and the silence that is played. The headset's two devices share one
 * address, and the requests find them by it. Further tests cover which devices are recorded before
 * a route change, since a recorded input can later serve as the fallback. A second fixture tests
 * the silence player by itself, on a clock that the test moves by hand.
 */
#include "audio/tests/AudioRouterTestFixture.hpp"

#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include <fstream>

namespace WexAudio::testing {
namespace {

using WexFoundation::SpatialAudioMode;
using WexFoundation::SpatialAudioSettings;
using WexFoundation::WCBluetoothAddress;
using Options = AudioRouteRequest::Options;
using platform::audio::kSystemObject;

const WCBluetoothAddress kRequestedHeadset(WexBase::Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01});

class HeadsetRouteRequest : public AudioRouterTest {
protected:
    // The headset begins as neither default, muted and at 0.2, so whatever a request changes can
    // be told apart from what it leaves alone.
    HeadsetRouteRequest() {
        setDefault(selector::kDefaultOutput, speakers_, false);
        setDefault(selector::kDefaultInput, microphone_, false);
        system_->setValue(headsetOutput_, {selector::kMute, scope::kOutput}, std::uint32_t{1}, true);
        setVolume(headsetOutput_, scope::kOutput, 0.2F, false);
    }

    AudioRoute route(Options options = {}) { return router_->route(AudioRouteRequest(kRequestedHeadset, options)); }
    float volumeOf(ObjectID id) { return *device(id)->virtualMainVolume(Scope::output); }
    bool mutedOf(ObjectID id) { return *device(id)->isMuted(0, Scope::output); }
    // Matches on the selector alone, over all objects, and counts from the start of the test.
    std::size_t writesOf(platform::audio::FourCharCode selector) {
        std::size_t count = 0;
        for (const auto& write : system_->writes()) count += write.address.selector == selector ? 1 : 0;
        return count;
    }

    ObjectID speakers_ = addOutput("speakers");
    ObjectID microphone_ = addInput("mic");
    // The headset appears as two devices whose UIDs differ after the colon. The address ends
    // before the colon, so a single requested address leads to both.
    ObjectID headsetOutput_ = addOutput("AA-BB-CC-DD-EE-01:output", fourCharCode("blue"));
    ObjectID headsetInput_ = addInput("AA-BB-CC-DD-EE-01:input", fourCharCode("blue"));
};

TEST_F(HeadsetRouteRequest, WithoutOptionsOnlyTheOutputMovesAfterTheSilence) {
    const auto found = route();
    EXPECT_EQ(found.id, headsetOutput_);
    EXPECT_FLOAT_EQ(found.volume, 0.2F) << "the route as found before the change";
    EXPECT_EQ(defaultOf(selector::kDefaultOutput), headsetOutput_);
    EXPECT_EQ(defaultOf(selector::kDefaultInput), microphone_);
    EXPECT_FLOAT_EQ(volumeOf(headsetOutput_), 0.2F);
    EXPECT_TRUE(mutedOf(headsetOutput_));
    ASSERT_EQ(streams_->plays().size(), 1U);
    EXPECT_EQ(streams_->plays()[0].sampleRate, 8000U) << "the framework's own 1s.wav";
    // One second at 8000 samples a second and two bytes a sample gives 16000 bytes, all zero.
    EXPECT_EQ(streams_->plays()[0].samples, WexBase::Data(16000, 0));
}

TEST_F(HeadsetRouteRequest, VolumeAndInputOptions) {
    struct Case {
        const char* name;
        Options options;
        float volume;
        bool muted;
        ObjectID defaultInput;
    };
    // Case by case on a fresh router, so the recorded devices start empty.
    const Case cases[] = {
        {"volume 0 unmutes nothing", {.systemVolume = 0.0F}, 0.0F, true, microphone_},
        {"volume -0 counts as 0", {.systemVolume = -0.0F}, 0.0F, true, microphone_},
        {"volume with input", {.inputEnabled = true, .systemVolume = 0.5F}, 0.5F, false, headsetInput_},
        {"input off takes the fallback", {.inputEnabled = false}, 0.2F, true, microphone_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setDefault(selector::kDefaultOutput, speakers_, false);
        setDefault(selector::kDefaultInput, headsetInput_, false);
        // The option is an optional, so this condition holds for unset as well as for true. Those
        // cases start on the built-in microphone. Only the case that turns the input off starts on
        // the headset's microphone, because it needs something to move away from.
        if (c.options.inputEnabled != false) setDefault(selector::kDefaultInput, microphone_, false);
        system_->setValue(headsetOutput_, {selector::kMute, scope::kOutput}, std::uint32_t{1}, true);
        setVolume(headsetOutput_, scope::kOutput, 0.2F, false);
        router_ = AudioRouter::make(
            {.hub = hub_, .audioHAL = hal_, .system = system_, .silencePlayer = silence_, .adaptiveVolume = adaptive_,
             .codecNames = codecNames_});
        (void)route(c.options);
        EXPECT_FLOAT_EQ(volumeOf(headsetOutput_), c.volume);
        // The mute goes away with a volume above zero: 0.5 unmutes, while 0 and -0 are written as
        // the volume but leave the headset muted. Without a volume option both the 0.2 and the
        // mute remain.
        EXPECT_EQ(mutedOf(headsetOutput_), c.muted);
        EXPECT_EQ(defaultOf(selector::kDefaultInput), c.defaultInput);
    }
}

TEST_F(HeadsetRouteRequest, SpatialAudioSettingsApplyOnlyWithAMode) {
    system_->setValue(headsetOutput_, {fourCharCode("acsc")}, std::int32_t{42});
    for (const auto code : {fourCharCode("spcs"), fourCharCode("spss")}) {
        system_->setProperty(headsetOutput_, {code}, WexBase::Data(8, 0), true);  // the record's size
    }
    WexTesting::LogLines lines;
    (void)route({.spatialAudioSettings = SpatialAudioSettings{}});
    // A settings object with no mode in it counts as nothing to apply, so neither record is
    // written and no line announces it.
    EXPECT_EQ(writesOf(fourCharCode("spss")) + writesOf(fourCharCode("spcs")), 0U);
    EXPECT_FALSE(lines.contains("Spatial Audio settings from request"));

    (void)route({.spatialAudioSettings = SpatialAudioSettings{.stereo = SpatialAudioMode::fixed}});
    // Just the stereo mode is given, so its record is written once and the multichannel record is
    // left as it was.
    EXPECT_EQ(writesOf(fourCharCode("spss")), 1U);
    EXPECT_EQ(writesOf(fourCharCode("spcs")), 0U);
    EXPECT_EQ(router_->spatialAudioSettings().value().stereo, SpatialAudioMode::fixed);

    // A failure to apply is logged; the request still succeeds.
    system_->failWrites(headsetOutput_, {fourCharCode("spss")}, platform::audio::AudioObjectError::Code::unsupported);
    EXPECT_EQ(route({.spatialAudioSettings = SpatialAudioSettings{.stereo = SpatialAudioMode::off}}).id, headsetOutput_);
    EXPECT_TRUE(lines.contains("Failed to apply Spatial Audio settings: Internal error"));
}

TEST_F(HeadsetRouteRequest, AFailedAudioConnectionStillRoutesWithoutSilence) {
    // The failing property is the default system output, not the default output. The connection
    // step therefore fails while the switch of the main output can still succeed.
    system_->failWrites(kSystemObject, {selector::kDefaultSystemOutput}, platform::audio::AudioObjectError::Code::unsupported);
    WexTesting::LogLines lines;
    EXPECT_EQ(route({.systemVolume = 0.7F}).id, headsetOutput_);
    EXPECT_TRUE(lines.contains("ZorPodsAudioConnection failed for aa:bb:cc:dd:ee:01: Failed to set"));
    // The silence depends on the audio connection and is skipped when that fails; the output
    // switch and the volume do not depend on it.
    EXPECT_TRUE(streams_->plays().empty());
    EXPECT_EQ(defaultOf(selector::kDefaultOutput), headsetOutput_);
    EXPECT_FLOAT_EQ(volumeOf(headsetOutput_), 0.7F);
}

TEST_F(HeadsetRouteRequest, AnUnknownAddressFailsAfterOneRepopulation) {
    EXPECT_EQ(failure([&] { (void)router_->route(AudioRouteRequest(WCBluetoothAddress(WexBase::Data{1, 2, 3, 4, 5, 6}))); }),
              "Couldn't find device route.");
    // The speakers are still the default, so the look-up fails before anything has been switched.
    EXPECT_EQ(defaultOf(selector::kDefaultOutput), speakers_);
}

TEST_F(HeadsetRouteRequest, PrepareRecordsTheDevicesOnlyWhenTheInputAddressChanged) {
    WexTesting::LogLines lines;
    // The built-in microphone has no address, as nothing recorded has: nothing is recorded.
    router_->prepareForRouteChange(kRequestedHeadset);
    EXPECT_FALSE(lines.contains("Registered audio input"));

    // The headset's microphone is in use: it and the speakers are recorded.
    setDefault(selector::kDefaultInput, headsetInput_, false);
    // The address passed in belongs to neither headset device. What counts is the input in use,
    // whose address now differs from the recorded state, which has none.
    router_->prepareForRouteChange(WCBluetoothAddress(WexBase::Data{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(lines.contains("Registered audio input before route change: AA-BB-CC-DD-EE-01:input"));
    // The fallback away from another device is now the recorded headset microphone.
    setDefault(selector::kDefaultInput, microphone_, false);
    // The argument is the device to move away from, so the recorded input can be chosen because it
    // is a different one.
    router_->switchInputToFallbackDevice(*device(microphone_));
    EXPECT_EQ(defaultOf(selector::kDefaultInput), headsetInput_);
}

// Leaves out the router: the player gets a recording stream player and the fixture's clock, so its
// stop can be checked to the millisecond without waiting.
class SilencePlayerTest : public AudioLayerTest {
protected:
    std::shared_ptr<platform::audio::RecordingStreamPlayer> streams_ =
        std::make_shared<platform::audio::RecordingStreamPlayer>();
    WexTesting::TemporaryFolder folder_;
};

TEST_F(SilencePlayerTest, TwoPlaysGiveOneStopAfterTheSecond) {
    const auto player = SilencePlayer::make({.player = streams_, .clock = clock_});
    player->play();
    clock_.advance(300ms);
    player->play();
    EXPECT_EQ(streams_->plays().size(), 2U);
    EXPECT_EQ(streams_->playingCount(), 1U) << "the new silence replaces the first";
    // Counted from the first play, the second comes at 300 ms, the silence is still playing at 999
    // ms and it has stopped at 1000 ms.
    clock_.advance(699ms);
    EXPECT_TRUE(player->isPlaying());
    clock_.advance(1ms);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(streams_->playingCount(), 0U);
}

TEST_F(SilencePlayerTest, AMissingOrMalformedFilePlaysNothing) {
    const auto malformed = folder_.path() / "1s.wav";
    // The text has the expected tags in their places but ends right after "data", with no format
    // and no length, so checking the tags alone would accept it. The temporary stream closes the
    // file at the end of this statement, before a player opens it.
    std::ofstream(malformed) << "RIFF....WAVEdata";
    for (const auto& file : {folder_.path() / "missing.wav", malformed}) {
        SCOPED_TRACE(file.string());
        // The path is captured by value, so the callback does not depend on the loop variable
        // whenever the player calls it.
        const auto player = SilencePlayer::make({.player = streams_, .clock = clock_, .resource = [file] {
                                                     return std::optional(file);
                                                 }});
        player->play();
        EXPECT_FALSE(player->isPlaying());
    }
    // An empty optional means that there is no file to name, which must end as quietly as a file
    // that cannot be read.
    const auto unbundled = SilencePlayer::make(
        {.player = streams_, .clock = clock_, .resource = [] { return std::optional<std::filesystem::path>(); }});
    unbundled->play();
    // The three players share one stream player, so this single check covers every case above.
    EXPECT_TRUE(streams_->plays().empty());
}

} // namespace
} // namespace WexAudio::testing
