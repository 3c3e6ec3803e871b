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

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace WexAudio::testing {
namespace {

using namespace std::chrono_literals;
using Event = AudioRouter::Event;

// The address is written with underscores in these names, with colons in the device properties,
// and with dashes in the identifiers the hub looks up. All three spell the same six bytes.
const std::string kHeadsetSink = "bluez_sink.AA_BB_CC_DD_EE_FF.a2dp_sink";
const std::string kHeadsetSource = "bluez_source.AA_BB_CC_DD_EE_FF.hfp";

// Builds the real chain from a private daemon through the object system, pool and hub to the
// router. The daemon works in real time, while the router's timers run on clock_, so a test has to
// wait for the one and advance the other.
class AudioRouterSoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip ends SetUp and the test body is not run, but TearDown still is, with the pointers
        // below never set.
        if (!WexTesting::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
        server_ = std::make_unique<WexTesting::PulseAudioServer>();
        // Null sinks stand for the output devices, so no sound hardware is needed.
        server_->loadModule("module-null-sink", "sink_name=speakers sink_properties='device.description=Speakers'");
        server_->loadModule("module-null-sink", "sink_name=" + kHeadsetSink +
                                                    " sink_properties='device.description=Headset device.bus=bluetooth "
                                                    "api.bluez5.address=AA:BB:CC:DD:EE:FF'");
        // Set before the object system connects, so that the speakers are the default it loads
        // first.
        server_->pactl({"set-default-sink", "speakers"});
        system_ = platform::audio::PulseAudioObjectSystem::make({.server = server_->address()});
        pool_ = AudioObjectPool::make(system_);
        hub_ = std::make_shared<CoreAudioHub>(CoreAudioHub::Options{.pool = pool_});
        // The adaptive volume controller is built before make() returns, when router_ is still
        // empty. It therefore gets a function that looks router_ up when called, not a copy of the
        // pointer.
        router_ = AudioRouter::make(
            {.hub = hub_,
             .audioHAL = hal_,
             .system = system_,
             // On the test's clock: the silence lasts until the test moves it,
             // however long the pactl calls that look for it take.
             .silencePlayer = SilencePlayer::make({.player = system_, .clock = clock_}),
             .adaptiveVolume = AdaptiveVolumeController::make({.router = [this] { return router_; }, .audioHAL = hal_}),
             .codecNames = std::make_shared<SystemCodecDescriptionFetcher>(SystemCodecDescriptionFetcher::Options{
                 .source = platform::audio::CodecNameSource::makeSystem()})});
        // Taken before a test calls activate(), so the first route change is not missed.
        events_.emplace(router_->events());
    }
    void TearDown() override {
        // After a skipped SetUp both members are empty and the resets do nothing. Otherwise the
        // router goes while the hub, pool, system and server it was built on still exist.
        events_.reset();
        router_.reset();
    }

    // Collects events until `done` holds for them, or 10 s passed.
    template <class Done>
    std::vector<Event> collectUntil(Done done) {
        // The list starts empty on each call, and events taken from the stream are not seen again,
        // so a later call reports just what came after the earlier one.
        std::vector<Event> events;
        // Measured on the real clock, because clock_ moves only when told to. On a timeout the
        // events so far are returned, and the caller's own checks have to notice what is missing.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The condition is tried before anything was collected, so it must cope with an empty
        // list.
        while (!done(events) && std::chrono::steady_clock::now() < deadline) {
            clock_.advance(10ms);  // lets the volume observers' debounce pass
            router_->waitUntilIdleForTesting();
            while (auto event = events_->tryNext()) events.push_back(std::move(*event));
            // Gives the daemon real time to deliver its change before the next pass.
            std::this_thread::sleep_for(5ms);
        }
        return events;
    }

    // Declared before the queue that keeps its address: members are destroyed in reverse order, so
    // the clock outlives the queue.
    platform::dispatch::ManualClock clock_;
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride main_ =
        platform::dispatch::mainQueueInstance().install(std::make_shared<platform::dispatch::DispatchQueue>(
            "main", platform::dispatch::QueueOptions{.clock = &clock_}));
    std::shared_ptr<BTAudioHALClient> hal_ =
        BTAudioHALClient::make({.transport = std::make_shared<platform::audio::RecordingAudioPluginTransport>()});
    // Declared ahead of the objects connected to it, so the server is destroyed after them.
    std::unique_ptr<WexTesting::PulseAudioServer> server_;
    std::shared_ptr<platform::audio::PulseAudioObjectSystem> system_;
    std::shared_ptr<AudioObjectPool> pool_;
    std::shared_ptr<CoreAudioHub> hub_;
    std::shared_ptr<AudioRouter> router_;
    std::optional<WexFoundation::AsyncStream<Event>> events_;
};

TEST_F(AudioRouterSoundServer, DefaultSinkAndVolumeChangesReachRoutesAndEvents) {
    // The router reads the devices once and follows their changes after: as
    // the helper does, it starts once the backend has loaded the server's
    // devices and default output, which takes a while on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Both conditions matter: being connected does not yet mean that the default output has been
    // loaded.
    while (!(system_->isConnected() && hub_->defaultOutputDevice()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(hub_->defaultOutputDevice()) << "the backend loaded the server's default output";
    router_->activate();
    (void)collectUntil([&](const std::vector<Event>& events) {
        // Waits for the latest change to name the speakers. The collected events are dropped, so
        // the list for the switch below starts afresh.
        const auto changes = only<Event::RouteChanged>(events);
        return !changes.empty() && changes.back().newRoute && changes.back().newRoute->name == "Speakers";
    });
    ASSERT_TRUE(router_->currentOutputRoute().value()) << "no output route";
    clock_.advance(200ms);  // the volume observers

    server_->pactl({"set-default-sink", kHeadsetSink});
    const auto switched = collectUntil([](const std::vector<Event>& events) { return !only<Event::RouteChanged>(events).empty(); });
    const auto changes = only<Event::RouteChanged>(switched);
    // Changing the default sink once must show up as one route change, not as one for each device
    // involved.
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].scope, AudioRoute::Scope::output);
    EXPECT_EQ(changes[0].previousRoute->name, "Speakers");
    EXPECT_EQ(changes[0].newRoute->name, "Headset");
    EXPECT_EQ(router_->currentOutputRouteAddress().value(), (WexBase::Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));

    clock_.advance(200ms);  // observers follow the new default
    server_->pactl({"set-sink-volume", kHeadsetSink, "30%"});
    // Reports with other volumes may come first, so this waits for one near 0.3 instead of
    // stopping at the first. The tolerance allows for rounding between the percentage and the
    // float.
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
    // A volume change on the current device must not be taken for a new route.
    EXPECT_TRUE(only<Event::RouteChanged>(adjusted).empty());
}

TEST_F(AudioRouterSoundServer, ARouteRequestMakesTheHeadsetTheDefaultsWithSilenceAndVolumeSteps) {
    // Remapping the sink's monitor yields an input with the headset's address, so the request
    // below has both an output and an input to select.
    server_->loadModule("module-remap-source", "master=" + kHeadsetSink + ".monitor source_name=" + kHeadsetSource +
                                                   " source_properties='device.description=\"Headset Mic\" "
                                                   "device.bus=bluetooth api.bluez5.address=AA:BB:CC:DD:EE:FF'");
    // Mute and 20% are starting values that differ from what the request asks for, so the checks
    // after it cannot pass by chance.
    server_->pactl({"set-sink-mute", kHeadsetSink, "1"});
    server_->pactl({"set-sink-volume", kHeadsetSink, "20%"});
    // Polls up to 1000 times with 10 ms between, about 10 s. Waiting for the mute to be visible,
    // and not just for the devices, makes sure the router starts from the muted state. An
    // unreadable mute is nullopt, which does not equal true.
    const auto ready = [&] {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const auto output = hub_->device("AA-BB-CC-DD-EE-FF:output");
            if (hub_->device("AA-BB-CC-DD-EE-FF:input") && output && output->isMuted(0, Scope::output) == true) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    ASSERT_TRUE(ready());

    const WexFoundation::WCBluetoothAddress headset(WexBase::Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    const auto route = router_->route(AudioRouteRequest(headset, {.inputEnabled = true, .systemVolume = 0.5F}));
    EXPECT_EQ(route.name, "Headset");
    // The silence plays on the headset for 0.7 s from here.
    const auto headsetIndex = [&] {
        // Takes the number in front of the sink's name. For "0\tspeakers...\n1\tbluez_sink...",
        // the cut before the tab leaves "...\n1", and what follows the last newline is "1". On the
        // first line there is no newline, so the whole rest is the number.
        const auto sinks = server_->pactl({"list", "short", "sinks"});
        const auto line = sinks.substr(0, sinks.find("\t" + kHeadsetSink));
        return line.substr(line.rfind('\n') == std::string::npos ? 0 : line.rfind('\n') + 1);
    }();
    // The newline after the index keeps sink 1 from matching sink 10.
    EXPECT_THAT(server_->pactl({"list", "sink-inputs"}), ::testing::HasSubstr("Sink: " + headsetIndex + "\n"));

    const auto info = server_->pactl({"info"});
    EXPECT_THAT(info, ::testing::HasSubstr("Default Sink: " + kHeadsetSink));
    EXPECT_THAT(info, ::testing::HasSubstr("Default Source: " + kHeadsetSource));
    // The sink was at 20% and muted; the requested 0.5 is now its volume, and the mute is gone.
    EXPECT_THAT(server_->pactl({"get-sink-volume", kHeadsetSink}), ::testing::HasSubstr("50%"));
    EXPECT_THAT(server_->pactl({"get-sink-mute", kHeadsetSink}), ::testing::HasSubstr("no"));

    const auto output = hub_->device("AA-BB-CC-DD-EE-FF:output");
    // Each step adds 0.0625 to the volume before it: 0.5 gives 0.5625, then 0.625. The tolerance
    // of 0.01 is smaller than a step, so a lost step would fail, as would an unreadable volume,
    // which counts as 0.
    for (const float expected : {0.5625F, 0.625F}) {
        EXPECT_EQ(router_->applyUserInitiatedOutputVolumeChange(UserInitiatedOutputVolumeChange::increase(0.0625F)),
                  UserInitiatedOutputVolumeChangeResult::applied);
        EXPECT_NEAR(output->virtualMainVolume(Scope::output).value_or(0), expected, 0.01F);
    }
}

} // namespace
} // namespace WexAudio::testing
