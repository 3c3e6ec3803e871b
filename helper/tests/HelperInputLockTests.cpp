// The audio input lock over the in-memory audio system, whose default input
// changes without being announced until a test fires the change: as the
// sound server's mirror changes before its announcement reaches the main
// queue, so the test decides what the lock has heard when.

#include "helper/Audio/HelperInputLock.hpp"

#include "audio/DiskLogAudio.hpp"
#include "audio/InputLock/DefaultAudioInputLockRoutingProvider.hpp"
#include "audio/tests/AudioTestFixture.hpp"
#include "testing/Inbox.hpp"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace WexloHelper {
namespace {

using platform::audio::kSystemObject;
using platform::audio::ObjectID;
namespace selector = platform::audio::selector;

class HelperInputLockOverAudioSystem : public WexAudio::testing::AudioLayerTest {
protected:
    ~HelperInputLockOverAudioSystem() override {
        if (lock_) lock_->stop();
    }

    ObjectID addInput(const std::string& uid) { return system_->addDevice({.uid = uid, .name = uid, .inputChannels = 1}); }
    // The device is the default input now; announced, the main queue has had the announcement.
    void makeDefault(ObjectID device, bool announced) {
        system_->setValue(kSystemObject, {selector::kDefaultInput}, device, true);
        if (announced) announce();
    }
    void announce() {
        system_->fire(kSystemObject, {{selector::kDefaultInput}});
        advance(0ms);
    }
    ObjectID defaultInput() {
        const auto bytes = system_->get(kSystemObject, {selector::kDefaultInput});
        ObjectID device = 0;
        std::memcpy(&device, bytes.data(), std::min(bytes.size(), sizeof device));
        return device;
    }
    void start(HelperInputLock::Settings settings) {
        settings_ = std::move(settings);
        lock_ = HelperInputLock::make(
            WexAudio::DefaultAudioInputLockRoutingProvider::make(WexAudio::DiskLog::audio().prefixed("InputLock"),
                                                                 {.ca = hub_.get()}),
            {.settings =
                 [this] {
                     const std::lock_guard guard(settingsLock_);
                     return settings_;
                 },
             .restored = [this](const std::string& name) { restored_.push(name); },
             .say = [this](std::string_view line) { said_.push(std::string(line)); }});
    }
    void setSettings(HelperInputLock::Settings settings) {
        {
            const std::lock_guard guard(settingsLock_);
            settings_ = std::move(settings);
        }
        lock_->settingsChanged();
    }
    // What the lock put back, once its work so far is done.
    std::vector<std::string> restoredWhenStopped() {
        lock_->stop();
        EXPECT_TRUE(said_.values().empty()) << said_.values().front();
        return restored_.values();
    }

    std::shared_ptr<WexAudio::CoreAudioHub> hub_ = std::make_shared<WexAudio::CoreAudioHub>(WexAudio::CoreAudioHub::Options{.pool = pool_});
    std::mutex settingsLock_;
    HelperInputLock::Settings settings_;
    std::shared_ptr<HelperInputLock> lock_;
    WexTesting::Inbox<std::string> restored_;
    WexTesting::Inbox<std::string> said_;
};

// Turned on with nothing chosen, just after the input moved to the headset:
// it keeps the headset whether the move was announced before it went on or
// only after, and puts it back when the input moves on.
class HelperInputLockTurnedOn : public HelperInputLockOverAudioSystem, public ::testing::WithParamInterface<bool> {};

TEST_P(HelperInputLockTurnedOn, ItKeepsTheInputOfThatMomentAnnouncedOrNot) {
    const bool announcedBeforeTurnedOn = GetParam();
    const auto microphone = addInput("mic");
    const auto headset = addInput("buds");
    makeDefault(microphone, true);
    start({.enabled = false});
    makeDefault(headset, announcedBeforeTurnedOn);
    setSettings({.enabled = true});
    if (!announcedBeforeTurnedOn) announce();

    makeDefault(microphone, true);
    EXPECT_EQ(restored_.waitFor(1), std::vector<std::string>{"buds"});
    EXPECT_EQ(restoredWhenStopped(), std::vector<std::string>{"buds"});
    EXPECT_EQ(defaultInput(), headset);
}

INSTANTIATE_TEST_SUITE_P(AnnouncedBeforeOrAfter, HelperInputLockTurnedOn, ::testing::Bool());

// A settings change that leaves it on takes no new input to keep: an input
// that moved unannounced meanwhile is put back to the one it held.
TEST_F(HelperInputLockOverAudioSystem, ASettingsChangeWhileOnKeepsTheInputItHeld) {
    const auto microphone = addInput("mic");
    const auto headset = addInput("buds");
    makeDefault(microphone, true);
    start({.enabled = true});
    makeDefault(headset, false);
    setSettings({.enabled = true, .primary = "not-present"});
    EXPECT_EQ(restored_.waitFor(1), std::vector<std::string>{"mic"});
    EXPECT_EQ(restoredWhenStopped(), std::vector<std::string>{"mic"});
    EXPECT_EQ(defaultInput(), microphone);
}

} // namespace
} // namespace WexloHelper
