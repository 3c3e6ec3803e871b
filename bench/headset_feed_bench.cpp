// The headset feed's own part, in process: reports per second and the p99
// latency from the scanner's change callback (a decoded report queued on the
// main queue) to a subscriber of the feed's stream, with 10, 100 and 1,000
// headsets stored; and the registry's existingEntry and upsert per call.
// Neither the scanner's advertisement parsing before the callback nor the
// bus after the feed is in it: device_feeds_bus_bench measures the bus hop,
// and a report's whole way needs both. Yardsticks in the same run: a bare
// AsyncBroadcastSubject carrying the same hop (main queue, then a
// subscriber's stream), and std::unordered_map look-ups of the same ids.

#include "WexCore/Feeds/HeadsetDeviceFeed.hpp"
#include "WexCore/Feeds/HeadsetDeviceRegistry.hpp"
#include "WexCore/Feeds/EmptyDeviceRegistry.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "BenchSummary.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

namespace le = platform::bluetooth::le;
using WexCore::HeadsetDeviceFeed;
using WexCore::HeadsetScanSource;
using WexFoundation::Device;
using Clock = std::chrono::steady_clock;

Device headset(std::size_t n) {
    return Device{.source = WexFoundation::DeviceSource::local(), .kind = WexFoundation::DeviceKind::headset,
                  .id = fmt::format("{:08X}-0000-4000-8000-000000000000", n), .productId = 0x200E,
                  .marketingName = "ZorPods Pro", .name = fmt::format("Headset {}", n), .model = "Device1,8206",
                  .isPaired = true,
                  .address = WexBase::Data{0x10, 0x20, 0x30, static_cast<std::uint8_t>(n >> 16),
                                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)},
                  .isBLEDevice = true};
}

void setLatencyCounters(benchmark::State& state, std::vector<double>& latencies) {
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] * 1e6;
    state.SetItemsProcessed(static_cast<std::int64_t>(latencies.size()));
}

// The built-in catalogue, as a program's runtime makes it.
std::shared_ptr<WexFoundation::DeviceKnowledgeManager> builtInKnowledge() {
    return WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider());
}

// One changed report per iteration, from the main queue to the subscriber.
void BM_FeedReport(benchmark::State& state) {
    platform::dispatch::ManualClock clock;
    WexCore::HeadsetStatusAggregator aggregator(clock);
    auto replay = std::make_shared<le::ReplayCentral>(std::vector<le::ReplayLine>{}, clock);
    auto feed = HeadsetDeviceFeed::make(WexCore::BLEProximityEngineSettings::defaultValue(),
                                        std::make_shared<WexCore::EmptyDeviceRegistry>(),
                                        HeadsetDeviceFeed::replayOptions(replay, clock, aggregator, builtInKnowledge()));
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<Device> devices;
    for (std::size_t n = 0; n < count; ++n) devices.push_back(headset(n));
    platform::dispatch::mainQueue().sync([&] {
        for (const auto& device : devices) feed->handleFound(device, HeadsetScanSource::bleScan);
    });
    auto events = feed->events();
    std::vector<double> latencies;
    std::size_t next = 0;
    for (auto _ : state) {
        Device current = devices[next];
        current.smoothedRSSI = -static_cast<std::int64_t>(latencies.size() % 40);
        next = next + 1 == count ? 0 : next + 1;
        const auto sent = Clock::now();
        platform::dispatch::mainQueue().async([&feed, current] {
            feed->handleChanged(std::nullopt, current, WexCore::DeviceChanges::rssi.rawValue, HeadsetScanSource::bleScan);
        });
        benchmark::DoNotOptimize(events.next());
        latencies.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
    }
    setLatencyCounters(state, latencies);
    platform::dispatch::mainQueue().sync([&] { feed.reset(); });
}
BENCHMARK(BM_FeedReport)->Arg(10)->Arg(100)->Arg(1000);

// The same hop with nothing in between: the main queue sends on a bare subject.
void BM_BareSubjectYardstick(benchmark::State& state) {
    WexFoundation::AsyncBroadcastSubject<HeadsetDeviceFeed::DeviceEvent> subject;
    auto events = subject.subscribe();
    const Device device = headset(1);
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto sent = Clock::now();
        platform::dispatch::mainQueue().async([&subject, device] {
            subject.send({HeadsetDeviceFeed::DeviceEvent::Changed{device, device, WexCore::DeviceChanges::rssi}});
        });
        benchmark::DoNotOptimize(events.next());
        latencies.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
    }
    setLatencyCounters(state, latencies);
}
BENCHMARK(BM_BareSubjectYardstick);

struct RegistrySetup {
    explicit RegistrySetup(std::size_t count) {
        for (std::size_t n = 0; n < count; ++n) {
            devices.push_back(headset(n));
            registry.upsert({devices.back(), HeadsetScanSource::bleScan}, {devices.back().id + "-alt"}, {});
            ids.emplace(devices.back().id, n);
        }
    }
    WexCore::HeadsetDeviceRegistry registry;
    std::vector<Device> devices;
    std::unordered_map<std::string, std::size_t> ids;
};

// A sighting under another id, found by its address.
void BM_RegistryExistingEntry(benchmark::State& state) {
    RegistrySetup setup(static_cast<std::size_t>(state.range(0)));
    std::vector<Device> sightings = setup.devices;
    for (auto& device : sightings) device.id += "-new";
    std::size_t next = 0;
    const std::set<std::string> identifiers;
    const std::vector<WexBase::Data> addresses;
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.registry.existingEntry(sightings[next], identifiers, addresses));
        next = next + 1 == sightings.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryExistingEntry)->Arg(10)->Arg(100)->Arg(1000);

void BM_RegistryUpsert(benchmark::State& state) {
    RegistrySetup setup(static_cast<std::size_t>(state.range(0)));
    // Each headset again, under the identifiers it was stored with.
    std::vector<std::set<std::string>> identifiers;
    for (const auto& device : setup.devices) identifiers.push_back({device.id + "-alt"});
    std::size_t next = 0;
    for (auto _ : state) {
        setup.registry.upsert({setup.devices[next], HeadsetScanSource::bleScan}, identifiers[next], {});
        next = next + 1 == setup.devices.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryUpsert)->Arg(10)->Arg(100)->Arg(1000);

// The yardstick of both: the id look-ups of an unordered_map of the same size.
void BM_UnorderedMapYardstick(benchmark::State& state) {
    RegistrySetup setup(static_cast<std::size_t>(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.ids.find(setup.devices[next].id));
        next = next + 1 == setup.devices.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapYardstick)->Arg(10)->Arg(100)->Arg(1000);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("feed report from the scanner callback to a feed subscriber, no scanner parse and no bus / "
                       "bare subject hop, time per report",
                       "BM_BareSubjectYardstick", "BM_FeedReport");
    summary.printRatio("existingEntry / unordered_map lookup, time per call", "BM_UnorderedMapYardstick",
                       "BM_RegistryExistingEntry");
    summary.printRatio("upsert / unordered_map lookup, time per call", "BM_UnorderedMapYardstick", "BM_RegistryUpsert");
})
