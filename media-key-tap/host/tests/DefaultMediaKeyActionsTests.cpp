/*
 * Runs presses through DefaultMediaKeyActions and checks the writes they cause. The first three
 * tests use in-memory audio and display services, which record writes, so a case can name the
 * exact target and value it expects. Volume and mute go through the system object's default
 * output, while brightness goes to a display found by what it can do. The last test plays the same
 * volume step against a real PulseAudio server and has to wait until the backend mirrors that
 * server's state.
 */
#include "media-key-tap/host/DefaultMediaKeyActions.hpp"

#include "platform/audio/InMemoryAudioObjectSystem.hpp"
#include "platform/audio/PulseAudioObjectSystem.hpp"
#include "platform/audio/Selectors.hpp"
#include "platform/display/TestSupport/MemoryDisplayServices.hpp"
#include "testing/PulseAudioServer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace KeyInterceptor {
namespace {

using namespace std::chrono_literals;
using namespace platform::audio;
using platform::display::MemoryDisplayServices;

const PropertyAddress kVolume{selector::kVirtualMainVolume, scope::kOutput};
const PropertyAddress kMuteAddress{selector::kMute, scope::kOutput};

// One press and the state it starts from: volume and mute are what the default output holds before
// perform() runs, the fields after them what must come out.
struct AudioCase {
    const char* name;
    MediaKeyType type;
    float volume;
    std::uint32_t mute;
    // The one write expected: its address and value.
    PropertyAddress address;
    WexBase::Data written;
    // The level perform() answers (0 once muted).
    float level;
};

// The default output's volume steps by 1/16 within 0 and 1; mute toggles.
TEST(DefaultMediaKeyActions, AudioKeysActOnTheDefaultOutput) {
    // A step is 0.0625, so 0.5 goes to 0.5625 or 0.4375. From 0.98 the sum would be 1.0425 and is
    // cut to 1, from 0.02 it would be -0.0425 and is cut to 0. Unmuting answers the untouched
    // volume, 0.5.
    const AudioCase cases[] = {
        {"up", MediaKeyType::soundUp, 0.5F, 0, kVolume, bytesOf(0.5625F), 0.5625F},
        {"down", MediaKeyType::soundDown, 0.5F, 0, kVolume, bytesOf(0.4375F), 0.4375F},
        {"up at the top", MediaKeyType::soundUp, 0.98F, 0, kVolume, bytesOf(1.0F), 1.0F},
        {"down at the bottom", MediaKeyType::soundDown, 0.02F, 0, kVolume, bytesOf(0.0F), 0.0F},
        {"mute", MediaKeyType::mute, 0.5F, 0, kMuteAddress, bytesOf(std::uint32_t(1)), 0.0F},
        {"unmute", MediaKeyType::mute, 0.5F, 1, kMuteAddress, bytesOf(std::uint32_t(0)), 0.5F},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A new system per case keeps the recorded writes of one case out of the next.
        auto audio = std::make_shared<InMemoryAudioObjectSystem>();
        // Added first and at another volume: picking a device by its place in the list instead of
        // by the default output property would write to the wrong object.
        audio->addDevice({.uid = "other", .outputChannels = 2, .volume = 0.3F});
        const ObjectID speakers =
            audio->addDevice({.uid = "speakers", .outputChannels = 2, .volume = entry.volume, .mute = entry.mute});
        audio->setValue(kSystemObject, {selector::kDefaultOutput}, speakers);
        // The press is a repeat on purpose: a held key acts like a first press, for mute as well.
        // The display service may be null for audio keys.
        EXPECT_EQ(DefaultMediaKeyActions(audio, nullptr).perform({.keyType = entry.type, .isRepeat = true}), entry.level);
        // The match is exact in number too, so a volume key that also wrote the mute property
        // would fail here.
        EXPECT_THAT(audio->writes(),
                    ::testing::ElementsAre(InMemoryAudioObjectSystem::Access{speakers, entry.address, entry.written}));
    }
}

TEST(DefaultMediaKeyActions, WithoutADefaultOutputOrDisplayNothingIsWritten) {
    auto audio = std::make_shared<InMemoryAudioObjectSystem>();
    // The device exists but is not made the default output, so falling back to just any device
    // would show up as a write.
    audio->addDevice({.uid = "speakers", .outputChannels = 2});
    auto displays = std::make_shared<MemoryDisplayServices>();
    const DefaultMediaKeyActions actions(audio, displays);
    for (const auto type : kAllMediaKeyTypes) actions.perform({.keyType = type});
    // With neither service present, perform() answers no level at all, which differs from the
    // level 0 of a muted output.
    EXPECT_EQ(DefaultMediaKeyActions(nullptr, nullptr).perform({.keyType = MediaKeyType::soundUp}), std::nullopt);
    EXPECT_TRUE(audio->writes().empty());
    EXPECT_TRUE(displays->displayWrites().empty());
}

// The first display that can change its brightness steps by 1/16 within 0 and 1.
TEST(DefaultMediaKeyActions, BrightnessKeysStepTheFirstChangeableDisplay) {
    // A step of 0.0625 takes 0.4 to 0.4625 or 0.3375; 0.99 would pass 1 and 0.03 would fall below
    // 0, so both end at the limit.
    const struct {
        MediaKeyType type;
        float brightness;
        float written;
    } cases[] = {
        {MediaKeyType::brightnessUp, 0.4F, 0.4625F},
        {MediaKeyType::brightnessDown, 0.4F, 0.3375F},
        {MediaKeyType::brightnessUp, 0.99F, 1.0F},
        {MediaKeyType::brightnessDown, 0.03F, 0.0F},
    };
    for (const auto& entry : cases) {
        auto displays = std::make_shared<MemoryDisplayServices>();
        // The unchangeable display has the lower number and its own brightness, so using it by
        // mistake shows in both the display number and the value written.
        displays->setDisplay(1, {.canChangeBrightness = false, .brightness = 0.7F});
        displays->setDisplay(2, {.canChangeBrightness = true, .brightness = entry.brightness});
        DefaultMediaKeyActions(nullptr, displays).perform({.keyType = entry.type});
        EXPECT_THAT(displays->displayWrites(), ::testing::ElementsAre(std::pair<std::uint32_t, float>(2, entry.written)))
            << description(entry.type) << " from " << entry.brightness;
    }
}

// Against a real sound server: a volume key moves the default sink's volume.
TEST(DefaultMediaKeyActions, VolumeUpRaisesTheDefaultSinkOfTheSoundServer) {
    if (!WexTesting::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
    WexTesting::PulseAudioServer server;
    server.loadModule("module-null-sink", "sink_name=speakers");
    server.pactl({"set-default-sink", "speakers"});
    server.pactl({"set-sink-volume", "speakers", "50%"});
    const auto audio = PulseAudioObjectSystem::make({.server = server.address()});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The backend may lag behind the pactl calls, so both the default output and its volume are
    // polled. Comparing with 0.5F exactly works because 50 % is 32768 of PulseAudio's 65536.
    const auto ready = [&] {
        const auto output = readValue<ObjectID>(*audio, kSystemObject, {selector::kDefaultOutput});
        return output && readValue<float>(*audio, *output, kVolume) == 0.5F;
    };
    while (!ready() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // A step from any other level would make the final comparison meaningless, so the test ends
    // here.
    ASSERT_TRUE(ready()) << "the backend never saw the sink at 50 %";

    DefaultMediaKeyActions(audio, nullptr).perform({.keyType = MediaKeyType::soundUp});
    // 32768 plus a sixteenth of 65536 (4096) is 36864, or 56.25 %, which pactl prints as 56%.
    EXPECT_THAT(server.pactl({"get-sink-volume", "speakers"}), ::testing::HasSubstr("36864 /  56%"));
}

} // namespace
} // namespace KeyInterceptor
