// The live devices store on the helper's road of one battery change: from
// the scanner's change callback on the main queue, through the headset
// feed, which publishes there as it sends (as in the feeds host) into the
// feeds service and its live devices store, to the tray's
// row (the tray's model, on the main queue, with its dataChanged delivered)
// and to a notification request hook (an observer of the store that asks
// for a notification when a battery changed). p50 and p99 latency until
// both have it.
//
// Yardstick in the same run, the same hops over a bare subject: the main
// queue sends the device on it, and its receivers post a row update to the
// main queue and call the hook.
// Goal: p99 at most twice the yardstick's.

#include "helper/Tray/TrayDeviceModel.hpp"

#include "WexCore/Feeds/DeviceFeedsService.hpp"
#include "WexCore/Feeds/EmptyDeviceRegistry.hpp"
#include "WexCore/Feeds/HeadsetDeviceFeed.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "BenchSummary.hpp"
#include "FeedBenchSupport.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using WexCore::HeadsetDeviceFeed;
using WexFoundation::Device;

using FeedBench::batteryHeadset;
using FeedBench::relayedChange;
using FeedBench::setLatencyCounters;

// Counts the ends a change has reached (the row and the hook), for the waiting thread.
struct Arrivals {
    void reached() {
        std::lock_guard lock(mutex);
        ++count;
        arrived.notify_one();
    }
    void waitFor(std::size_t total) {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return count >= total; });
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t count = 0;
};

// The asked-for notification's request: which device, and its lowest level.
struct NotificationRequest {
    std::string identifier;
    double level = 0;
};

void BM_BatteryChangeThroughStore(benchmark::State& state) {
    platform::dispatch::ManualClock clock;
    WexCore::HeadsetStatusAggregator aggregator(clock);
    namespace le = platform::bluetooth::le;
    auto replay = std::make_shared<le::ReplayCentral>(std::vector<le::ReplayLine>{}, clock);
    auto knowledge = WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider());
    auto feed = HeadsetDeviceFeed::make(WexCore::BLEProximityEngineSettings::defaultValue(),
                                        std::make_shared<WexCore::EmptyDeviceRegistry>(),
                                        HeadsetDeviceFeed::replayOptions(replay, clock, aggregator, knowledge));
    const auto store = std::make_shared<WexCore::LiveDevicesStore>();
    WexCore::DeviceFeedsService service({.liveDevices = store});
    Arrivals arrivals;

    // The tray's row: the model bound to the store, on the main queue.
    std::optional<WexloHelper::TrayDeviceModel> model;
    std::vector<QMetaObject::Connection> connections;
    platform::dispatch::mainQueue().sync([&] {
        model.emplace();
        model->bind(store);
        connections.push_back(QObject::connect(&*model, &QAbstractItemModel::dataChanged, [&] { arrivals.reached(); }));
        connections.push_back(QObject::connect(&*model, &QAbstractItemModel::rowsInserted, [&] { arrivals.reached(); }));
    });
    // The hook: a battery change asks for a notification.
    NotificationRequest lastRequest;
    const auto hook = store->observe([&](const WexCore::LiveDeviceChange& change) {
        if (change.signalOnly || !change.current) return;
        if (change.previous && change.previous->batteries == change.current->batteries) return;
        double lowest = 1;
        for (const auto& battery : change.current->batteries) lowest = std::min(lowest, battery.level());
        lastRequest = {change.current->id, lowest};
        benchmark::DoNotOptimize(lastRequest);
        arrivals.reached();
    });
    auto publishing = feed->observeEvents(
        [&service](const HeadsetDeviceFeed::DeviceEvent& event) { service.publish(relayedChange(event)); });
    platform::dispatch::mainQueue().async(
        [&feed] { feed->handleFound(batteryHeadset(0), WexCore::HeadsetScanSource::bleScan); });
    std::size_t expected = 2;
    arrivals.waitFor(expected);

    std::vector<double> latencies;
    std::size_t iteration = 0;
    for (auto _ : state) {
        const auto current = batteryHeadset(++iteration);
        const auto start = Clock::now();
        platform::dispatch::mainQueue().async([&feed, current] {
            feed->handleChanged(std::nullopt, current, WexCore::DeviceChanges::advertisementData.rawValue,
                                WexCore::HeadsetScanSource::bleScan);
        });
        arrivals.waitFor(expected += 2);
        latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    setLatencyCounters(state, latencies);
    platform::dispatch::mainQueue().sync([&] {
        publishing.cancel();
        for (const auto& connection : connections) QObject::disconnect(connection);
        model.reset();
        feed.reset();
    });
}
BENCHMARK(BM_BatteryChangeThroughStore)->Iterations(2000)->Repetitions(5)->UseRealTime();

// The yardstick: the same hops over bare subjects.
void BM_BareBatteryChangeHops(benchmark::State& state) {
    Arrivals arrivals;
    WexFoundation::Subject<Device> changes;
    std::vector<Device> rows;
    NotificationRequest lastRequest;
    const auto row = changes.sink([&](const Device& device) {
        platform::dispatch::postToMain([&, device] {
            rows.assign(1, device);
            arrivals.reached();
        });
    });
    const auto hook = changes.sink([&](const Device& device) {
        double lowest = 1;
        for (const auto& battery : device.batteries) lowest = std::min(lowest, battery.level());
        lastRequest = {device.id, lowest};
        benchmark::DoNotOptimize(lastRequest);
        arrivals.reached();
    });
    const auto previous = batteryHeadset(0);
    const WexCore::DeviceChanges changed{WexCore::DeviceChanges::advertisementData.rawValue,
                                         WexCore::HeadsetScanSource::bleScan};
    std::vector<double> latencies;
    std::size_t iteration = 0;
    std::size_t expected = 0;
    for (auto _ : state) {
        const auto current = batteryHeadset(++iteration);
        const auto start = Clock::now();
        platform::dispatch::mainQueue().async([&changes, previous, current, changed] {
            changes.send(relayedChange({HeadsetDeviceFeed::DeviceEvent::Changed{previous, current, changed}}).device());
        });
        arrivals.waitFor(expected += 2);
        latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    setLatencyCounters(state, latencies);
    platform::dispatch::mainQueue().sync([] {});
}
BENCHMARK(BM_BareBatteryChangeHops)->Iterations(2000)->Repetitions(5)->UseRealTime();

} // namespace

WEXLO_INTERLEAVED_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("battery change through the store / bare hops, time per change", "BM_BareBatteryChangeHops",
                       "BM_BatteryChangeThroughStore");
    summary.printCounterRatio("battery change through the store / bare hops, p50 latency", "BM_BareBatteryChangeHops",
                              "BM_BatteryChangeThroughStore", "p50_us");
    summary.printCounterRatio("battery change through the store / bare hops, p99 latency (goal <= 2)",
                              "BM_BareBatteryChangeHops", "BM_BatteryChangeThroughStore", "p99_us");
})
