// The audio router: populateRoutes() at 20 and 100 in-memory devices (device
// lists, a snapshot per device and direction, publication on the main queue,
// both current-route updates) against taking the same route snapshots in a
// plain loop; and events() delivering 10,000 events to 10 subscribers
// through the device-events queue against 10 bare channels fed the same
// events in a loop (the order checked on both). Ratios follow the runs.

#include "BenchSummary.hpp"

#include "audio/AdaptiveVolume/AdaptiveVolumeController.hpp"
#include "audio/AudioObjectPool.hpp"
#include "audio/BTAudioHAL/BTAudioHALClient.hpp"
#include "audio/CoreAudioHub.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "audio/Router/SilencePlayer.hpp"
#include "audio/SpatialAudio/SystemCodecDescriptionFetcher.hpp"
#include "platform/audio/InMemoryAudioObjectSystem.hpp"
#include "platform/audio/RecordingAudioPluginTransport.hpp"
#include "platform/audio/RecordingStreamPlayer.hpp"
#include "platform/audio/Selectors.hpp"

#include <memory>
#include <string>
#include <vector>

namespace {

using platform::audio::InMemoryAudioObjectSystem;
using WexAudio::AudioRoute;
using WexAudio::AudioRouter;

// Wires a real router to in-memory devices, with a recording transport and a recording player in
// place of the real ones. The order in the constructor matters: devices and the default output are
// set first, then the hub is built over them, then the router over the hub.
struct RouterFixture {
    explicit RouterFixture(int count) {
        // Every device has an output and only even numbers have an input: 20 devices give 20
        // outputs and 10 inputs, 100 give 100 and 50. A device with both directions counts once
        // for each.
        for (int number = 0; number < count; ++number) {
            system->addDevice({.uid = "device-" + std::to_string(number),
                               .name = "Device " + std::to_string(number),
                               .outputChannels = 2,
                               .inputChannels = number % 2 == 0 ? 1U : 0U});
        }
        // Set before the hub and the router exist, so both are built over a system that already
        // has a default output.
        system->setValue(platform::audio::kSystemObject, {platform::audio::selector::kDefaultOutput},
                         platform::audio::ObjectID{2}, true);
        hub = std::make_shared<WexAudio::CoreAudioHub>(WexAudio::CoreAudioHub::Options{.pool = WexAudio::AudioObjectPool::make(system)});
        const auto hal = WexAudio::BTAudioHALClient::make(
            {.transport = std::make_shared<platform::audio::RecordingAudioPluginTransport>()});
        // The adaptive volume controller is made as an argument of this call, while the member
        // router is still null. Its getter therefore captures this and reads the member when it is
        // called, not now. The captured pointer also ties the getter to this fixture's address, so
        // the fixture must stay where it was built.
        router = AudioRouter::make(
            {.hub = hub,
             .audioHAL = hal,
             .system = system,
             .silencePlayer = WexAudio::SilencePlayer::make({.player = std::make_shared<platform::audio::RecordingStreamPlayer>()}),
             .adaptiveVolume = WexAudio::AdaptiveVolumeController::make({.router = [this] { return router; }, .audioHAL = hal}),
             .codecNames = std::make_shared<WexAudio::SystemCodecDescriptionFetcher>(
                 WexAudio::SystemCodecDescriptionFetcher::Options{.source = platform::audio::CodecNameSource::makeSystem()})});
    }
    // Created by its initializer, so it is ready when the constructor body adds devices. Members
    // are destroyed in reverse order: the fixture lets go of the router first, then the hub, then
    // the system.
    std::shared_ptr<InMemoryAudioObjectSystem> system = std::make_shared<InMemoryAudioObjectSystem>();
    std::shared_ptr<WexAudio::CoreAudioHub> hub;
    std::shared_ptr<AudioRouter> router;
};

void BM_PopulateRoutes(benchmark::State& state, int devices) {
    RouterFixture fixture(devices);
    // The fixture is built before the timed loop, and each pass fills the same router again, so
    // passes after the first find routes already in place.
    for (auto _ : state) fixture.router->populateRoutes();
    state.counters["routes"] = static_cast<double>(fixture.router->availableRoutes().value().size());
}
BENCHMARK_CAPTURE(BM_PopulateRoutes, devices20, 20);
BENCHMARK_CAPTURE(BM_PopulateRoutes, devices100, 100);

void BM_SnapshotLoop(benchmark::State& state, int devices) {
    RouterFixture fixture(devices);
    for (auto _ : state) {
        // The vector is made and freed within the timed pass and reserves nothing, so its growth
        // belongs to the yardstick's time.
        std::vector<AudioRoute> routes;
        for (const auto& device : fixture.hub->allOutputDevices()) routes.emplace_back(device, AudioRoute::Scope::output);
        for (const auto& device : fixture.hub->allInputDevices()) routes.emplace_back(device, AudioRoute::Scope::input);
        // Without this the optimizer could drop routes that nothing reads.
        benchmark::DoNotOptimize(routes);
    }
}
BENCHMARK_CAPTURE(BM_SnapshotLoop, devices20, 20);
BENCHMARK_CAPTURE(BM_SnapshotLoop, devices100, 100);

// Both event benchmarks use these two counts, so each delivers 10 x 10,000 = 100,000 events per
// pass.
constexpr int kSubscribers = 10;
constexpr int kEvents = 10000;

// The number travels as the routeID, which inOrder() reads back; the other parameters are the same
// for each event.
AudioRouter::Event numbered(const AudioRoute& route, int number) {
    AudioRouter::IOParameters parameters{static_cast<std::uint32_t>(number), 0.5F, false, false};
    return AudioRouter::Event{AudioRouter::Event::ParametersChanged{AudioRoute::Scope::output, route, parameters}};
}

// front() needs at least one output device. RouterFixture(1) meets this, as device 0 has two
// output channels.
AudioRoute firstOutputRoute(const RouterFixture& fixture) {
    return AudioRoute(fixture.hub->allOutputDevices().front(), AudioRoute::Scope::output);
}

// Takes exactly kEvents events and expects the routeIDs 0 to 9,999 in turn. If event 3 were lost,
// 4 would arrive where 3 is expected and the check would stop there with false; a repeated event
// fails the same way.
bool inOrder(WexFoundation::AsyncStream<AudioRouter::Event>& stream) {
    for (int number = 0; number < kEvents; ++number) {
        const auto event = stream.next();
        // An empty result from next() and an event of another kind both end up as a null pointer,
        // so one test below covers them.
        const auto* parameters = event ? std::get_if<AudioRouter::Event::ParametersChanged>(&event->value) : nullptr;
        if (parameters == nullptr || parameters->parameters.routeID != static_cast<std::uint32_t>(number)) return false;
    }
    return true;
}

void BM_EventsToSubscribers(benchmark::State& state) {
    RouterFixture fixture(1);
    const auto route = firstOutputRoute(fixture);
    for (auto _ : state) {
        std::vector<WexFoundation::AsyncStream<AudioRouter::Event>> streams;
        // Each stream is opened before the first event is queued, since inOrder() expects event 0
        // on every one of them.
        for (int index = 0; index < kSubscribers; ++index) streams.push_back(fixture.router->events());
        for (int number = 0; number < kEvents; ++number) fixture.router->enqueueForTesting(numbered(route, number));
        for (auto& stream : streams) {
            if (!inOrder(stream)) state.SkipWithError("events out of order");
        }
    }
}
BENCHMARK(BM_EventsToSubscribers)->Unit(benchmark::kMillisecond);

void BM_BareChannels(benchmark::State& state) {
    RouterFixture fixture(1);
    const auto route = firstOutputRoute(fixture);
    for (auto _ : state) {
        std::vector<WexFoundation::AsyncStream<AudioRouter::Event>> streams;
        std::vector<WexFoundation::AsyncStream<AudioRouter::Event>::Feed> feeds;
        for (int index = 0; index < kSubscribers; ++index) {
            auto [stream, feed] = WexFoundation::AsyncStream<AudioRouter::Event>::make();
            streams.push_back(std::move(stream));
            feeds.push_back(std::move(feed));
        }
        // Each event is built once and then yielded to the ten feeds on this thread, with no
        // router or queue between. The feeds stay in scope until the streams have been read.
        for (int number = 0; number < kEvents; ++number) {
            const auto event = numbered(route, number);
            for (const auto& feed : feeds) (void)feed.yield(event);
        }
        for (auto& stream : streams) {
            if (!inOrder(stream)) state.SkipWithError("events out of order");
        }
    }
}
BENCHMARK(BM_BareChannels)->Unit(benchmark::kMillisecond);

} // namespace

// The names must match the registered ones exactly; BENCHMARK_CAPTURE joins function and case with
// a slash. The yardstick is passed first, the router second: 10 us against 25 us gives 2.5.
WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    // Product / yardstick in time: above 1, the router is slower.
    summary.printRatio("populateRoutes / snapshot loop, 20 devices (no goal set)", "BM_SnapshotLoop/devices20",
                       "BM_PopulateRoutes/devices20");
    summary.printRatio("populateRoutes / snapshot loop, 100 devices (no goal set)", "BM_SnapshotLoop/devices100",
                       "BM_PopulateRoutes/devices100");
    summary.printRatio("events / bare channels, 10 subscribers x 10,000 (no goal set)", "BM_BareChannels",
                       "BM_EventsToSubscribers");
})
