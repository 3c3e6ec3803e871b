/*
 * Checks how a volume observer turns property changes of a simulated device into reports of volume
 * and mute. A fired change waits out a debounce on the main queue's manual clock, is read on a
 * separate read queue, and comes back to the main queue as a report. settle() drives that whole
 * path, so a test fires, settles, and then compares either the collected reports or the number of
 * reads. Nothing moves by itself, which makes the exact sequence of reports predictable.
 */
#include "audio/AudioVolumeObserver.hpp"
#include "audio/tests/AudioTestFixture.hpp"

namespace WexAudio::testing {
namespace {

// The defaulted comparison is exact even for the float; the volumes used here, such as 0.5 and
// 0.75, have exact binary forms.
struct Report {
    ObjectID device;
    float volume;
    bool muted;
    bool initial;
    friend bool operator==(const Report&, const Report&) = default;
};

class AudioVolumeObserverTest : public AudioLayerTest {
protected:
    std::shared_ptr<AudioVolumeObserver> observe(ObjectID device, Scope scope) {
        return AudioVolumeObserver::make(
            device, scope,
            [this](ObjectID id, float volume, bool muted, bool initial) {
                // reports_ has no lock, so a report on another queue would be a data race as well
                // as a broken promise.
                EXPECT_TRUE(main_->isCurrent());
                reports_.push_back({id, volume, muted, initial});
            },
            {.system = system_, .readQueue = reads_});
    }
    // Lets the debounce interval pass and the reads and their reports run.
    void settle(std::chrono::milliseconds wait = 10ms) {
        advance(wait);
        // The order follows the path of a change: the clock releases the reads, the read queue
        // performs them, and only then can the main queue hold their reports.
        reads_.sync([] {});
        main_->sync([] {});
        main_->sync([] {});
    }
    // Volume and mute are expected to be read equally often, so one number can stand for both
    // counts.
    std::size_t readPairs(ObjectID device) {
        const auto volume = system_->readCount(device, selector::kVirtualMainVolume);
        EXPECT_EQ(volume, system_->readCount(device, selector::kMute));
        return volume;
    }

    platform::dispatch::DispatchQueue reads_{"reads"};
    std::vector<Report> reports_;  // touched on the main queue, read after it has run
    ObjectID speakers_ = system_->addDevice({.uid = "speakers", .outputChannels = 2, .volume = 0.5F});
    PropertyAddress volume_{selector::kVirtualMainVolume, scope::kOutput};
    PropertyAddress mute_{selector::kMute, scope::kOutput};
};

TEST_F(AudioVolumeObserverTest, ReportsZeroFirstThenTheDevicesRealValues) {
    auto observer = observe(speakers_, Scope::output);
    ASSERT_NE(observer, nullptr);
    main_->sync([] {});
    EXPECT_EQ(reports_, (std::vector<Report>{{speakers_, 0.0F, false, true}}));
    // The device is at 0.5 and not muted. Only the volume differs from the first report, so a
    // single report follows.
    settle();
    EXPECT_EQ(reports_, (std::vector<Report>{{speakers_, 0.0F, false, true}, {speakers_, 0.5F, false, false}}));

    // Both changed: the new volume with the old mute state, then both. A mute value of 2 reads as not muted.
    system_->setValue(speakers_, volume_, 0.75F, true);
    system_->setValue(speakers_, mute_, std::uint32_t{1}, true);
    // Only the volume's change is fired although both values were set, so the later mute report
    // shows that one event makes the observer read both.
    system_->fire(speakers_, {volume_});
    settle();
    system_->setValue(speakers_, mute_, std::uint32_t{2}, true);
    // The volume is still 0.75 and only the mute state turns back, so this round adds one report,
    // not two.
    system_->fire(speakers_, {mute_});
    settle();
    const std::vector<Report> expected{{speakers_, 0.0F, false, true},
                                       {speakers_, 0.5F, false, false},
                                       {speakers_, 0.75F, false, false},
                                       {speakers_, 0.75F, true, false},
                                       {speakers_, 0.75F, false, false}};
    EXPECT_EQ(reports_, expected);
}

TEST_F(AudioVolumeObserverTest, ABurstOfChangesGivesOnePairOfReads) {
    auto observer = observe(speakers_, Scope::output);
    settle();
    const auto before = readPairs(speakers_);
    // The changes come at 0, 3 and 6 ms, closer together than the 10 ms that settle() waits by
    // default, so they have to merge.
    for (int change = 0; change < 3; ++change) {
        system_->fire(speakers_, {volume_});
        advance(3ms);
    }
    settle(9ms);  // 10 ms after the third
    EXPECT_EQ(readPairs(speakers_), before + 1);
    // A long extra wait shows that no second pair of reads was merely late.
    settle(1s);
    EXPECT_EQ(readPairs(speakers_), before + 1);
}

TEST_F(AudioVolumeObserverTest, ReleasingTheObserverRemovesBothListeners) {
    auto observer = observe(speakers_, Scope::output);
    settle();
    // Counted after the first reads have settled, so only reads caused by the events below could
    // change it.
    const auto before = readPairs(speakers_);
    observer.reset();
    system_->fire(speakers_, {volume_});
    system_->fire(speakers_, {mute_});
    settle();
    EXPECT_EQ(readPairs(speakers_), before);
}

TEST_F(AudioVolumeObserverTest, NeedsOneOfTheTwoProperties) {
    const ObjectID microphone = system_->addDevice({.uid = "mic", .inputChannels = 1});
    // The microphone has no output side, so neither property exists in that scope and no observer
    // is made.
    EXPECT_EQ(observe(microphone, Scope::output), nullptr);

    system_->removeProperty(microphone, {selector::kMute, scope::kInput});
    auto observer = observe(microphone, Scope::input);
    ASSERT_NE(observer, nullptr);
    settle();
    // With the mute property gone the volume alone is enough for an observer, and the missing
    // state reads as a definite false.
    EXPECT_EQ(observer->isMuted().value(), false);
    // The device was added without a volume, so 0.5 is what the in-memory system gives it.
    EXPECT_EQ(observer->volume().value(), 0.5F);
}

} // namespace
} // namespace WexAudio::testing
