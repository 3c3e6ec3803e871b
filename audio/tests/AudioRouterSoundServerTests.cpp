// The router against a private PulseAudio daemon: default-sink and volume
// changes made with pactl reach its published routes and its events.
#include "audio/AudioObjectPool.hpp"
#include "audio/BTAudioHAL/BTAudioHALClient.hpp"
#include "audio/CoreAudioHub.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "audio/tests/AudioRouterTestFixture.hpp"
#include "audio/Routes/AudioDeviceBluetoothAddress.hpp"
#include "platform/audio/PulseAudioObjectSystem.hpp"
#include "platform/audio/RecordingAudioPluginTransport.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "testing/PulseAudioServer.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace WexAudio::testing {
namespace {

using namespace std::chrono_literals;
using Event = AudioRouter::Event;

const std::string kHeadsetSink = "bluez_sink.AA_BB_CC_DD_EE_FF.a2dp_sink";

class AudioRouterSoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WexTesting::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
        server_ = std::make_unique<WexTesting::PulseAudioServer>();
        server_->loadModule("module-null-sink", "sink_name=speakers sink_properties='device.description=Speakers'");
        server_->loadModule("module-null-sink", "sink_name=" + kHeadsetSink +
                                                    " sink_properties='device.description=Headset device.bus=bluetooth "
                                                    "api.bluez5.address=AA:BB:CC:DD:EE:FF'");
        server_->pactl({"set-default-sink", "speakers"});
        system_ = platform::audio::PulseAudioObjectSystem::make({.server = server_->address()});
        pool_ = AudioObjectPool::make(system_);
        hub_ = std::make_shared<CoreAudioHub>(CoreAudioHub::Options{.pool = pool_});
        router_ = AudioRouter::make(
            {.hub = hub_,
             .audioHAL = hal_,
             .system = system_,
             .silencePlayer = SilencePlayer::make({.player = system_}),
             .adaptiveVolume = AdaptiveVolumeController::make({.router = [this] { return router_; }, .audioHAL = hal_})});
        events_.emplace(router_->events());
    }
    void TearDown() override {
        events_.reset();
        router_.reset();
    }

    // Collects events until `done` holds for them, or 10 s passed.
    template <class Done>
    std::vector<Event> collectUntil(Done done) {
        std::vector<Event> events;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done(events) && std::chrono::steady_clock::now() < deadline) {
            clock_.advance(10ms);  // lets the volume observers' debounce pass
            router_->waitUntilIdleForTesting();
            while (auto event = events_->tryNext()) events.push_back(std::move(*event));
            std::this_thread::sleep_for(5ms);
        }
        return events;
    }

    platform::dispatch::ManualClock clock_;
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride main_ =
        platform::dispatch::mainQueueInstance().overrideForTesting(std::make_shared<platform::dispatch::DispatchQueue>(
            "main", platform::dispatch::QueueOptions{.clock = &clock_}));
    WexBase::SharedInstance<AudioDeviceBluetoothAddressCache>::ScopedOverride cache_ =
        AudioDeviceBluetoothAddressCache::sharedInstance().overrideForTesting(
            std::make_shared<AudioDeviceBluetoothAddressCache>());
    std::shared_ptr<BTAudioHALClient> hal_ =
        BTAudioHALClient::make({.transport = std::make_shared<platform::audio::RecordingAudioPluginTransport>()});
    std::unique_ptr<WexTesting::PulseAudioServer> server_;
    std::shared_ptr<platform::audio::PulseAudioObjectSystem> system_;
    std::shared_ptr<AudioObjectPool> pool_;
    std::shared_ptr<CoreAudioHub> hub_;
    std::shared_ptr<AudioRouter> router_;
    std::optional<WexFoundation::AsyncStream<Event>> events_;
};

TEST_F(AudioRouterSoundServer, DefaultSinkAndVolumeChangesReachRoutesAndEvents) {
    router_->activate();
    (void)collectUntil([&](const std::vector<Event>& events) {
        const auto changes = only<Event::RouteChanged>(events);
        return !changes.empty() && changes.back().newRoute && changes.back().newRoute->name == "Speakers";
    });
    ASSERT_TRUE(router_->currentOutputRoute().value()) << "no output route";
    clock_.advance(200ms);  // the volume observers

    server_->pactl({"set-default-sink", kHeadsetSink});
    const auto switched = collectUntil([](const std::vector<Event>& events) { return !only<Event::RouteChanged>(events).empty(); });
    const auto changes = only<Event::RouteChanged>(switched);
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].scope, AudioRoute::Scope::output);
    EXPECT_EQ(changes[0].previousRoute->name, "Speakers");
    EXPECT_EQ(changes[0].newRoute->name, "Headset");
    EXPECT_EQ(router_->currentOutputRouteAddress().value(), (WexBase::Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));

    clock_.advance(200ms);  // observers follow the new default
    server_->pactl({"set-sink-volume", kHeadsetSink, "30%"});
    const auto adjusted = collectUntil([](const std::vector<Event>& events) {
        const auto reports = only<Event::ParametersChanged>(events);
        return std::any_of(reports.begin(), reports.end(), [](const auto& report) {
            return std::abs(report.parameters.volume - 0.3F) < 0.02F;
        });
    });
    const auto reports = only<Event::ParametersChanged>(adjusted);
    ASSERT_FALSE(reports.empty());
    EXPECT_NEAR(reports.back().parameters.volume, 0.3F, 0.02F);
    EXPECT_EQ(reports.back().route.name, "Headset");
    EXPECT_TRUE(only<Event::RouteChanged>(adjusted).empty());
}

} // namespace
} // namespace WexAudio::testing
