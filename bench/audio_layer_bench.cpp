// The audio object layer's look-ups: CoreAudioHub::allOutputDevices() (the
// device list, then the streams and formats of every device, all through the
// pool) and CoreAudioHub::device(withUID:) at 20 and 100 in-memory devices,
// against plain map look-ups of the same answers; and, on a private
// pulseaudio daemon (when installed), one read served by the backend's mirror
// against one round trip to the server (pa_context_get_server_info), the
// cost a read would have without the mirror. Ratios follow the runs.

#include "BenchSummary.hpp"

#include "audio/CoreAudioHub.hpp"
#include "platform/audio/InMemoryAudioObjectSystem.hpp"
#include "platform/audio/PulseAudioObjectSystem.hpp"
#include "platform/audio/Selectors.hpp"

#if WEXLO_BENCH_HAS_PULSE_FIXTURE
#include "testing/PulseAudioServer.hpp"
#include <pulse/pulseaudio.h>
#endif

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using platform::audio::InMemoryAudioObjectSystem;
using WexAudio::AudioDevice;
using WexAudio::CoreAudioHub;

// The members' order counts: system is initialised before the constructor body uses it, and hub,
// declared last, is destroyed first, while its object system still exists.
struct InMemoryHub {
    explicit InMemoryHub(int count) {
        for (int number = 0; number < count; ++number) {
            // Every device has two output channels, so the output list holds all of them. Only
            // even numbers get an input: 10 of 20 devices, 50 of 100.
            system->addDevice({.uid = "device-" + std::to_string(number),
                               .name = "Device " + std::to_string(number),
                               .outputChannels = 2,
                               .inputChannels = number % 2 == 0 ? 1U : 0U});
        }
        // Made after the last device is added, so the hub starts on the full list and sees no
        // additions.
        hub = std::make_unique<CoreAudioHub>(CoreAudioHub::Options{.pool = WexAudio::AudioObjectPool::make(system)});
    }
    std::shared_ptr<InMemoryAudioObjectSystem> system = std::make_shared<InMemoryAudioObjectSystem>();
    std::unique_ptr<CoreAudioHub> hub;
};

void BM_AllOutputDevices(benchmark::State& state, int count) {
    InMemoryHub fixture(count);
    // One hub serves all iterations, so the figures describe repeated calls, not the first call on
    // a new hub.
    for (auto _ : state) benchmark::DoNotOptimize(fixture.hub->allOutputDevices());
}

void BM_DeviceWithUID(benchmark::State& state, int count) {
    InMemoryHub fixture(count);
    // The device added last, "device-19" or "device-99": a search that walks the devices in the
    // order they were added has to pass all the others.
    const std::string uid = "device-" + std::to_string(count - 1);
    for (auto _ : state) benchmark::DoNotOptimize(fixture.hub->device(uid));
}

// The yardsticks: the same answers from a plain map of device records under a lock.
struct PlainDevice {
    std::string uid;
    std::uint32_t outputChannels;
    std::shared_ptr<int> object;
};
// Keys start at 2, so device 0 is stored under 2 and device 19 under 21. Each record has two
// output channels, as in the in-memory system, and the filter in the yardstick keeps them all.
std::map<std::uint32_t, PlainDevice> plainDevices(int count) {
    std::map<std::uint32_t, PlainDevice> devices;
    for (int number = 0; number < count; ++number) {
        devices[std::uint32_t(number + 2)] = {"device-" + std::to_string(number), 2, std::make_shared<int>(number)};
    }
    return devices;
}

void BM_YardstickOutputList(benchmark::State& state, int count) {
    const auto devices = plainDevices(count);
    std::mutex lock;
    for (auto _ : state) {
        std::vector<std::shared_ptr<int>> outputs;
        for (const auto& [id, device] : devices) {
            // Locked once per device rather than once per walk, so a pass over 100 devices pays
            // for 100 uncontended locks, plus a shared_ptr copy for each device kept.
            std::lock_guard guard(lock);
            if (device.outputChannels > 0) outputs.push_back(device.object);
        }
        benchmark::DoNotOptimize(outputs);
    }
}

void BM_YardstickUIDFind(benchmark::State& state, int count) {
    std::map<std::string, std::shared_ptr<int>> byUID;
    // The temporary map lives until this loop ends. byUID shares ownership of the objects, so they
    // outlive it.
    for (const auto& [id, device] : plainDevices(count)) byUID[device.uid] = device.object;
    const std::string uid = "device-" + std::to_string(count - 1);
    std::mutex lock;
    for (auto _ : state) {
        std::lock_guard guard(lock);
        // No test for end() is needed, because the uid of the last device was inserted above for
        // any count of at least one. The lock is taken anew for each look-up.
        benchmark::DoNotOptimize(byUID.find(uid)->second);
    }
}

// The second argument becomes the name's suffix, as in "BM_AllOutputDevices/devices20", and the
// summary at the end looks the runs up by that name. The third is passed on as count.
BENCHMARK_CAPTURE(BM_AllOutputDevices, devices20, 20);
BENCHMARK_CAPTURE(BM_AllOutputDevices, devices100, 100);
BENCHMARK_CAPTURE(BM_YardstickOutputList, devices20, 20);
BENCHMARK_CAPTURE(BM_YardstickOutputList, devices100, 100);
BENCHMARK_CAPTURE(BM_DeviceWithUID, devices20, 20);
BENCHMARK_CAPTURE(BM_DeviceWithUID, devices100, 100);
BENCHMARK_CAPTURE(BM_YardstickUIDFind, devices20, 20);
BENCHMARK_CAPTURE(BM_YardstickUIDFind, devices100, 100);

#if WEXLO_BENCH_HAS_PULSE_FIXTURE

// Started on the first call, shared by both benchmarks and never deleted. The null sink is loaded
// before the pointer is handed out, so the daemon has an output to report even on a machine
// without sound hardware.
WexTesting::PulseAudioServer* daemon() {
    static auto* server = [] {
        auto* made = new WexTesting::PulseAudioServer();
        made->loadModule("module-null-sink", "sink_name=speakers");
        return made;
    }();
    return server;
}

void BM_MirrorRead(benchmark::State& state) {
    // Tested before daemon() is called, so nothing is started where pulseaudio is not installed.
    if (!WexTesting::PulseAudioServer::available()) return state.SkipWithError("pulseaudio is not installed");
    auto system = platform::audio::PulseAudioObjectSystem::make({.server = daemon()->address()});
    // Polls until the default output is known; a missing value counts as 0, the same as no device.
    // Without this wait the loop could time reads made before the mirror was filled.
    while (platform::audio::readValue<platform::audio::ObjectID>(*system, platform::audio::kSystemObject,
                                                                 {platform::audio::selector::kDefaultOutput})
               .value_or(0) == 0) {
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::audio::readValue<platform::audio::ObjectID>(
            *system, platform::audio::kSystemObject, {platform::audio::selector::kDefaultOutput}));
    }
}

void BM_ServerRoundTrip(benchmark::State& state) {
    if (!WexTesting::PulseAudioServer::available()) return state.SkipWithError("pulseaudio is not installed");
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop);
    // The lock is held from here until after the context is released, as PulseAudio requires for
    // calls on the context from outside the loop's thread. Only pa_threaded_mainloop_wait gives it
    // up for a while, and that is when the callbacks can run.
    pa_threaded_mainloop_lock(loop);
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "bench");
    pa_context_set_state_callback(
        context, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop);
    // Without autospawn the client connects to the private daemon or fails; it never starts
    // another server.
    pa_context_connect(context, daemon()->address().c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    // Signals also arrive for the steps in between, such as authorising, so the state is read
    // again after each wake-up. A failed or ended connection leaves the loop as well.
    while (pa_context_get_state(context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        pa_threaded_mainloop_wait(loop);
    }
    for (auto _ : state) {
        bool answered = false;
        // Lives on this iteration's stack, which is enough because the iteration does not move on
        // until the callback has set the flag.
        std::pair<pa_threaded_mainloop*, bool*> reply{loop, &answered};
        pa_operation* operation = pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info*, void* userdata) {
                // Runs on the loop's thread with the lock held. The flag is read under the same
                // lock, so a plain bool is enough and a signal cannot slip in between the test and
                // the wait.
                auto* reply = static_cast<std::pair<pa_threaded_mainloop*, bool*>*>(userdata);
                *reply->second = true;
                pa_threaded_mainloop_signal(reply->first, 0);
            },
            &reply);
        while (!answered) pa_threaded_mainloop_wait(loop);
        // The caller owns a reference to each operation, and without this one would leak per
        // iteration.
        pa_operation_unref(operation);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    // Unlocked before the stop, which waits for the loop's thread to end: that thread may need the
    // lock, so stopping while holding it would deadlock. The loop is freed last, after the context
    // that used its API.
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

// Registered only in builds with the pulse fixture, though the last summary line names both in any
// build.
BENCHMARK(BM_MirrorRead);
BENCHMARK(BM_ServerRoundTrip);

#endif

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    // Product / yardstick in time: above 1, the layer is slower.
    summary.printRatio("allOutputDevices / map walk, 20 devices (no goal set)", "BM_YardstickOutputList/devices20",
                       "BM_AllOutputDevices/devices20");
    summary.printRatio("allOutputDevices / map walk, 100 devices (no goal set)", "BM_YardstickOutputList/devices100",
                       "BM_AllOutputDevices/devices100");
    summary.printRatio("device(withUID:) / map find, 20 devices (no goal set)", "BM_YardstickUIDFind/devices20",
                       "BM_DeviceWithUID/devices20");
    summary.printRatio("device(withUID:) / map find, 100 devices (no goal set)", "BM_YardstickUIDFind/devices100",
                       "BM_DeviceWithUID/devices100");
    // The mirror serves reads without the server: a read is well below one round trip.
    summary.printRatio("mirror read / one server round trip (goal < 1)", "BM_ServerRoundTrip", "BM_MirrorRead");
})
