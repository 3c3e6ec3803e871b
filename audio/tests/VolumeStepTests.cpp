/*
 * Tests how a user's volume step or mute toggle becomes a change on the default output device. The
 * grid arithmetic and the descriptions are checked alone first. The fixture then sets a device's
 * state directly in the fake system, applies a change through the router, and compares the result
 * and the device's state afterwards. The router also remembers the last volume a user set and the
 * volume before muting, and later changes depend on both.
 */
#include "audio/tests/AudioRouterTestFixture.hpp"

#include "testing/LogLines.hpp"

#include <cmath>
#include <limits>

namespace WexAudio::testing {
namespace {

using Change = UserInitiatedOutputVolumeChange;
using Result = UserInitiatedOutputVolumeChangeResult;

// A step goes to the next grid line, or one further if that line is less than a quarter step away.
// With steps of 0.0625, 0.52 is 8.32 steps and goes up to 9, or 0.5625. 0.55 is 8.8 steps, only
// 0.2 below 9, so it goes up to 10, or 0.625.
TEST(VolumeSnapping, MovesOneGridStepWithAQuarterStepOfSlack) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float volume, step, direction, expected;
    };
    // Results are held within 0 and 1: 0.01 going down stays at 0 rather than passing below it. A
    // step that is zero, negative or not a number returns the volume unchanged.
    const Case cases[] = {
        {0.5F, 0.0625F, 1, 0.5625F}, {0.52F, 0.0625F, 1, 0.5625F}, {0.55F, 0.0625F, 1, 0.625F},
        {0.48F, 0.0625F, 1, 0.5F},   {0.5F, 0.0625F, -1, 0.4375F}, {0.52F, 0.0625F, -1, 0.5F},
        {0.97F, 0.0625F, 1, 1.0F},   {0.01F, 0.0625F, -1, 0.0F},   {1.0F, 0.0625F, 1, 1.0F},
        {0.0F, 0.0625F, -1, 0.0F},   {0.3F, 0.0F, 1, 0.3F},        {0.3F, -0.1F, 1, 0.3F},
        {0.3F, nan, -1, 0.3F},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(AudioRouter::snappedVolume(c.volume, c.step, c.direction), c.expected)
            << c.volume << " by " << c.step << " in " << c.direction;
    }
}

TEST(VolumeSnapping, ChangesDescribeTheirStepInItsShortestForm) {
    EXPECT_EQ(Change::increase(0.0625F).description(), "increase(0.0625)");
    // 0.1F is not exactly 0.1, yet the text has only the digits needed to tell the float apart.
    EXPECT_EQ(Change::decrease(0.1F).description(), "decrease(0.1)");
    EXPECT_EQ(Change::toggleMute().description(), "toggleMute");
}

class VolumeSteps : public AudioRouterTest {
protected:
    // speakers_ is declared further down but is initialized before this body runs, so the device
    // exists when it becomes the default.
    VolumeSteps() { setDefault(selector::kDefaultOutput, speakers_, false); }

    Result apply(const Change& change) { return router_->applyUserInitiatedOutputVolumeChange(change); }
    // Sets the state in the system without going through the router, so it doesn't count as a
    // volume the user chose.
    void prepare(float volume, bool muted) {
        setVolume(speakers_, scope::kOutput, volume, false);
        system_->setValue(speakers_, {selector::kMute, scope::kOutput}, std::uint32_t{muted ? 1U : 0U}, true);
    }
    float volume() { return *device(speakers_)->virtualMainVolume(Scope::output); }
    bool muted() { return *device(speakers_)->isMuted(0, Scope::output); }

    ObjectID speakers_ = addOutput("speakers");
};

TEST_F(VolumeSteps, StepsLimitsAndTheMute) {
    struct Case {
        const char* name;
        float volume;
        bool muted;
        Change change;
        Result result;
        float volumeAfter;
        bool mutedAfter;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An increase clears the mute even if the volume can't move, and that alone counts as applied;
    // a decrease leaves the mute on. If neither volume nor mute changes, the result is
    // alreadyAtLimit, also for steps of 0 or not a number.
    const Case cases[] = {
        {"up from the middle", 0.5F, false, Change::increase(0.0625F), Result::applied, 0.5625F, false},
        {"up at the top", 1.0F, false, Change::increase(0.0625F), Result::alreadyAtLimit, 1.0F, false},
        {"up at the top unmutes", 1.0F, true, Change::increase(0.0625F), Result::applied, 1.0F, false},
        {"down at the bottom", 0.0F, false, Change::decrease(0.0625F), Result::alreadyAtLimit, 0.0F, false},
        {"down keeps the mute", 0.5F, true, Change::decrease(0.0625F), Result::applied, 0.4375F, true},
        {"step 0", 0.5F, false, Change::increase(0.0F), Result::alreadyAtLimit, 0.5F, false},
        {"negative step unmutes only", 0.5F, true, Change::increase(-0.1F), Result::applied, 0.5F, false},
        {"step not a number", 0.5F, false, Change::decrease(nan), Result::alreadyAtLimit, 0.5F, false},
        {"toggle with a mute control", 0.5F, false, Change::toggleMute(), Result::applied, 0.5F, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one device, so both values are set again each time.
        prepare(c.volume, c.muted);
        EXPECT_EQ(apply(c.change), c.result);
        EXPECT_FLOAT_EQ(volume(), c.volumeAfter);
        EXPECT_EQ(muted(), c.mutedAfter);
    }
}

TEST_F(VolumeSteps, TheLastUserVolumeIsTheBaseWithinOneHundredth) {
    struct Case {
        const char* name;
        float drifted;
        Change change;
        Result result;
        float volumeAfter;
    };
    // 0.52 is 0.02 from the recorded 0.5, too far, so it steps down from itself to 0.5; from 0.5
    // it would have reached 0.4375. 0.995 is within 0.01 of 1.0 and so is already at the limit,
    // and the device keeps 0.995.
    const Case cases[] = {
        {"0.503 steps from 0.5", 0.503F, Change::increase(0.0625F), Result::applied, 0.5625F},
        {"0.52 is its own base", 0.52F, Change::decrease(0.0625F), Result::applied, 0.5F},
        {"0.995 counts as the top", 0.995F, Change::increase(0.0625F), Result::alreadyAtLimit, 0.995F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float set = c.drifted > 0.9F ? 1.0F : 0.5F;
        // Starting one step lower and stepping up makes the router record exactly `set` as the
        // user's volume: 0.4375 + 0.0625 = 0.5.
        prepare(set - 0.0625F, false);
        ASSERT_EQ(apply(Change::increase(0.0625F)), Result::applied);
        ASSERT_EQ(router_->lastUserInitiatedVolume(speakers_), set);
        setVolume(speakers_, scope::kOutput, c.drifted, false);  // the device's own rounding
        // The level shown for it is where the next step starts.
        EXPECT_EQ(router_->userInitiatedOutputLevel(), std::fabs(c.drifted - set) <= 0.01F ? set : c.drifted);
        EXPECT_EQ(apply(c.change), c.result);
        EXPECT_FLOAT_EQ(volume(), c.volumeAfter);
    }
    // The device still holds 0.5, but a muted output is shown as 0.
    prepare(0.5F, true);
    EXPECT_EQ(router_->userInitiatedOutputLevel(), 0.0F) << "muted";
    setDefault(selector::kDefaultOutput, platform::audio::kUnknownObject, false);
    EXPECT_EQ(router_->userInitiatedOutputLevel(), std::nullopt) << "no default output";
}

TEST_F(VolumeSteps, WithoutAMuteControlTheVolumeMutesAndRestores) {
    system_->removeProperty(speakers_, {selector::kMute, scope::kOutput});
    setVolume(speakers_, scope::kOutput, 0.4F, false);
    EXPECT_EQ(apply(Change::toggleMute()), Result::applied);
    EXPECT_FLOAT_EQ(volume(), 0.0F);
    // The volume is recorded when muting sets it to 0, and the second toggle restores it from
    // there.
    EXPECT_EQ(router_->deviceVolumeBeforeMuting(speakers_), 0.4F);
    EXPECT_EQ(apply(Change::toggleMute()), Result::applied);
    EXPECT_FLOAT_EQ(volume(), 0.4F);

    // A new device has no recorded volume; at 0 with no mute control, the toggle has to unmute to
    // a fallback level.
    const auto other = addOutput("other");
    system_->removeProperty(other, {selector::kMute, scope::kOutput});
    setVolume(other, scope::kOutput, 0.0F, false);
    // Changes go to the default output, so the new device must become it first.
    setDefault(selector::kDefaultOutput, other, false);
    EXPECT_EQ(apply(Change::toggleMute()), Result::applied);
    EXPECT_FLOAT_EQ(*device(other)->virtualMainVolume(Scope::output), 0.5F) << "nothing recorded: 0.5";

    // Neither control.
    system_->removeProperty(other, {selector::kVirtualMainVolume, scope::kOutput});
    // Created before the calls whose log lines are checked.
    WexTesting::LogLines lines;
    EXPECT_EQ(apply(Change::toggleMute()), Result::unavailable);
    EXPECT_TRUE(lines.contains("Can't apply user-initiated mute toggle: other supports neither mute nor main volume"));
    EXPECT_EQ(apply(Change::increase(0.1F)), Result::unavailable);
    EXPECT_TRUE(lines.contains("Can't apply user-initiated volume change: other doesn't support setting the main volume"));
}

TEST_F(VolumeSteps, FailuresAreUnavailable) {
    prepare(0.5F, false);
    // The volume can still be read but not written, so the step is worked out and then fails at
    // the write.
    system_->failWrites(speakers_, {selector::kVirtualMainVolume, scope::kOutput}, platform::audio::AudioObjectError::Code::unsupported);
    EXPECT_EQ(apply(Change::decrease(0.1F)), Result::unavailable);
    EXPECT_EQ(router_->lastUserInitiatedVolume(speakers_), std::nullopt) << "a failed write records nothing";

    setDefault(selector::kDefaultOutput, platform::audio::kUnknownObject, false);
    WexTesting::LogLines lines;
    // Without a default device each kind of change is unavailable, the mute toggle included.
    for (const auto& change : {Change::increase(0.1F), Change::decrease(0.1F), Change::toggleMute()}) {
        EXPECT_EQ(apply(change), Result::unavailable);
    }
    EXPECT_TRUE(lines.contains("Can't apply user-initiated volume change: no default output device"));
}

} // namespace
} // namespace WexAudio::testing
