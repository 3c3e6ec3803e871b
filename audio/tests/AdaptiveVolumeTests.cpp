/*
 * Tests how volume maps sent by the headset start, extend and end an adjustment, and how an
 * adjustment keeps volume changes off the display. The fixture makes a headset the default output
 * before anything starts; each test then changes device properties or delivers messages, advances
 * time, and reads the controller's state or counts log lines. Results pass through several queues,
 * so settle has to run between a change and the check that depends on it.
 */
#include "audio/AdaptiveVolume/AdaptiveVolumeMap.hpp"
#include "audio/tests/AudioRouterTestFixture.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "testing/LogLines.hpp"

namespace WexAudio::testing {
namespace {

using WexBase::Value;

// The five values differ, so a decoder that swapped two fields would fail: base 1 gives 1 to 5 in
// key order. Another base gives a map that can be told from the first, as base 2 gives 2 to 6.
Value::Dictionary mapEntries(double base = 1.0) {
    return {{"kCBMsgArgParamAutoVolumeTelephonyTarget", base},
            {"kCBMsgArgParamAutoVolumeRampDownRate", base + 1},
            {"kCBMsgArgParamAutoVolumeMediaTarget", base + 2},
            {"kCBMsgArgParamAutoVolumeVoiceTarget", base + 3},
            {"kCBMsgArgParamAutoVolumeRampUpRate", base + 4}};
}

// Maps take effect under the default id 3; one test sends a complete map under id 5 and expects it
// to be ignored.
Value propertyChanged(Value::Dictionary arguments, std::int64_t id = 3) {
    return Value::Dictionary{{"kBTAudioMsgId", id}, {"kBTAudioMsgArgs", std::move(arguments)}};
}

Value withMap(Value::Dictionary map) {
    return propertyChanged(Value::Dictionary{{"kBTAudioMsgPropertyAdaptiveVolumeMap", std::move(map)}});
}

TEST(AdaptiveVolumeMapDecoding, NeedsAllFiveDoubles) {
    EXPECT_EQ(AdaptiveVolumeMap::decode(mapEntries()), (AdaptiveVolumeMap{1, 2, 3, 4, 5}));
    auto missing = mapEntries();
    missing.remove("kCBMsgArgParamAutoVolumeRampUpRate");
    auto integer = mapEntries();
    // The number equals the 3.0 it replaces, so only its integer type can cause the rejection.
    integer["kCBMsgArgParamAutoVolumeMediaTarget"] = Value(std::int64_t{3});
    for (const auto& map : {Value::Dictionary{}, missing, integer}) EXPECT_EQ(AdaptiveVolumeMap::decode(map), std::nullopt);
}

class AdaptiveVolume : public AudioRouterTest {
protected:
    // Everything is in place before start() activates the router, so the first route already has
    // adaptive volume on and a volume of 0.3.
    AdaptiveVolume() {
        system_->setValue(headset_, {fourCharCode("advl")}, std::uint32_t{1});
        setVolume(headset_, scope::kOutput, 0.3F, false);
        setDefault(selector::kDefaultOutput, headset_, false);
    }

    void start() {
        activate();
        advance(200ms);  // the volume observers
        advance(10ms);
        settle();
    }
    void settle() {
        // Drained in the direction the data flows, router and HAL queue before the controller's
        // queue; the other way round, a queue could be emptied before its input arrived.
        router_->waitUntilIdleForTesting();
        halQueue_.sync([] {});
        // Twice: the controller's queue hands values to the main queue, which
        // may hand them back.
        for (int round = 0; round < 2; ++round) {
            adaptiveQueue_.sync([] {});
            platform::dispatch::waitOnMain([] {});
        }
    }
    void deliver(const Value& event) {
        // A failed ASSERT leaves only this helper, so settle is skipped but the calling test goes
        // on.
        ASSERT_TRUE(transport_->deliver(event));
        settle();
    }
    // A volume change as the headset reports it, through the router's observer.
    bool volumeReaches(float volume, bool shown) {
        setVolume(headset_, scope::kOutput, volume);
        advance(10ms);
        const bool reported = eventually([&] {
            settle();
            return adaptive_->currentOutputParams().value().volume == volume;
        });
        // The display step follows the current parameters through the serial
        // queue and back: one more round before the display is read.
        settle();
        // With shown false, the display must still hold another volume: after 0.4 was shown, a
        // hidden 0.5 leaves the display at 0.4. Each call therefore needs a volume that differs
        // from the one displayed, or a hidden change would look shown.
        return reported && (adaptive_->outputParamsForHUD().value().volume == volume) == shown;
    }
    bool inProgress() { return adaptive_->isAdaptiveVolumeAdjustmentInProgress().value(); }
    std::size_t linesWith(WexTesting::LogLines& lines, const std::string& text) {
        // Flushed first, so lines still waiting to be written are counted. A line counts once,
        // however often it holds the text.
        WexFoundation::DiskLog::flush();
        std::size_t count = 0;
        for (const auto& line : lines.lines()) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    // Members are initialized before the constructor body runs, so the body can already use
    // headset_. The speakers give the switching test a second output.
    ObjectID speakers_ = addOutput("speakers");
    ObjectID headset_ = addOutput("AA-BB-CC-DD-EE-01:output", fourCharCode("blue"));
};

TEST_F(AdaptiveVolume, AnAdjustmentEndsTwoSecondsAfterTheLastMap) {
    WexTesting::LogLines lines;
    start();
    EXPECT_TRUE(adaptive_->isAdaptiveVolumeEnabled().value());
    deliver(withMap(mapEntries()));
    EXPECT_TRUE(inProgress());
    EXPECT_EQ(adaptive_->adaptiveVolumeMap().value(), (AdaptiveVolumeMap{1, 2, 3, 4, 5}));
    advance(1500ms);
    // Sent at 1500 ms, this map moves the end from 2000 to 3500 ms. The checks below fall at 3499
    // and 3500 ms.
    deliver(withMap(mapEntries(2.0)));
    advance(1999ms);
    EXPECT_TRUE(inProgress()) << "2.0 s from the second map, not the first";
    advance(1ms);
    EXPECT_FALSE(inProgress());
    // The second map extended the running adjustment instead of starting another, hence one start
    // line and one end line for two maps.
    EXPECT_EQ(linesWith(lines, "Adaptive Volume adjustment started ---"), 1U);
    EXPECT_EQ(linesWith(lines, "Adaptive Volume adjustment ended ---"), 1U);
    EXPECT_EQ(adaptive_->adaptiveVolumeMap().value(), (AdaptiveVolumeMap{2, 3, 4, 5, 6})) << "the map stays";
}

TEST_F(AdaptiveVolume, MessagesWithoutADecodableMapChangeNothing) {
    start();
    auto missing = mapEntries();
    missing.remove("kCBMsgArgParamAutoVolumeVoiceTarget");
    // In turn: a map lacking one key, a message without a map, a number in the map's place, and a
    // complete map under another message id.
    for (const auto& event : {withMap(missing), propertyChanged({}), propertyChanged({{"kBTAudioMsgPropertyAdaptiveVolumeMap", 1}}),
                              propertyChanged({{"kBTAudioMsgPropertyAdaptiveVolumeMap", mapEntries()}}, 5)}) {
        deliver(event);
    }
    EXPECT_FALSE(inProgress());
    EXPECT_EQ(adaptive_->adaptiveVolumeMap().value(), std::nullopt);
}

TEST_F(AdaptiveVolume, ChangesDuringAnAdjustmentAreHiddenOnlyWithAdaptiveVolumeOn) {
    start();
    EXPECT_TRUE(volumeReaches(0.4F, true));
    deliver(withMap(mapEntries()));
    EXPECT_TRUE(volumeReaches(0.5F, false));
    // This ends the adjustment, so the next change is shown again.
    advance(2000ms);
    EXPECT_TRUE(volumeReaches(0.6F, true));

    // Off on the device: read again when the route is published again (a volume change republishes it).
    system_->setValue(headset_, {fourCharCode("advl")}, std::uint32_t{0});
    EXPECT_TRUE(volumeReaches(0.65F, true));
    EXPECT_FALSE(adaptive_->isAdaptiveVolumeEnabled().value());
    // A valid map still arrives here, so the shown 0.7 proves that the device's switch decides and
    // not the lack of a map.
    deliver(withMap(mapEntries()));
    EXPECT_TRUE(volumeReaches(0.7F, true));
}

TEST_F(AdaptiveVolume, EqualParametersGiveOneDisplayStep) {
    setVolume(headset_, scope::kOutput, 0.0F, false);
    WexTesting::LogLines lines;
    start();
    // The baseline counts below make sense only once the headset's own parameters have arrived.
    ASSERT_TRUE(eventually([&] {
        settle();
        return adaptive_->currentOutputParams().value().routeID == headset_;
    }));
    const auto shown = linesWith(lines, "Sending volume level:");
    const auto creations = router_->volumeObserverCreationsForTesting();
    // A fresh observer of the same device repeats the report of the one before.
    router_->populateRoutes();
    advance(200ms);
    advance(10ms);
    settle();
    // Without this check, an unchanged line count could simply mean that no new observer had
    // reported anything.
    ASSERT_GT(router_->volumeObserverCreationsForTesting(), creations);
    EXPECT_EQ(linesWith(lines, "Sending volume level:"), shown);
}

TEST_F(AdaptiveVolume, ASwitchToAnotherOutputEndsTheAdjustment) {
    start();
    deliver(withMap(mapEntries()));
    // The volume change republishes the route, so this also shows that republishing alone is not
    // taken for a switch.
    EXPECT_TRUE(volumeReaches(0.45F, false)) << "the same route republished keeps the adjustment";
    EXPECT_TRUE(inProgress());
    setDefault(selector::kDefaultOutput, speakers_);
    EXPECT_TRUE(eventually([&] {
        settle();
        return !inProgress();
    }));
    // A switch clears the map, whereas an adjustment that runs out keeps it.
    EXPECT_EQ(adaptive_->adaptiveVolumeMap().value(), std::nullopt);
    EXPECT_FALSE(adaptive_->isAdaptiveVolumeEnabled().value());
}

} // namespace
} // namespace WexAudio::testing
