// The device feeds on a private session bus: events per second and the p99
// latency from DeviceFeedsService::publish() to a DeviceFeedsClient's stream
// (two bus connections: the service's and the client's, through the
// dbus-daemon). Yardstick in the same run, doing the same work without the
// layers: the event encoded to its wire dictionary and marshalled as the XPC
// layer does, sent as a plain sd-bus one-way method call from one connection
// to another through the same daemon, decoded by a bare handler on the
// receiver's bus thread and handed to the waiting thread.
//
// The whole way of a headset's battery change, also measured: the scanner's
// change callback queued on the main queue, the headset feed, which
// publishes there as it sends (as in the feeds host), the service, the bus
// and the client's stream. Its yardstick carries the same event over the
// same hops with nothing in between: the main queue encodes it and sends it
// as the plain sd-bus call above.

#include "WexCore/Feeds/DeviceFeedsClient.hpp"
#include "WexCore/Feeds/DeviceFeedsService.hpp"
#include "WexCore/Feeds/EmptyDeviceRegistry.hpp"
#include "WexCore/Feeds/HeadsetDeviceFeed.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/detail/DBusCodec.hpp"

#include "testing/PrivateSessionBus.hpp"

#include "BenchSummary.hpp"
#include "FeedBenchSupport.hpp"

#include <benchmark/benchmark.h>
#include <sdbus-c++/sdbus-c++.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using WexCore::HeadsetDeviceFeed;

using FeedBench::batteryHeadset;
using FeedBench::relayedChange;
using FeedBench::setLatencyCounters;

WexCore::DeviceFeedEvent benchEvent() {
    return {.feed = WexCore::DeviceFeedKind::headset, .event = WexCore::DeviceEventKind::found,
            .devices = {FeedBench::benchHeadset()}, .source = WexCore::HeadsetScanSource::bleScan};
}

// A private bus whose service folder names the helper (clients start names
// through the bus), for the whole run.
struct BenchBus {
    BenchBus() : folder(std::filesystem::temp_directory_path() / ("wexlo-feeds-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder / "services");
        const auto name = WexFoundation::XPCServiceID::WexloHelper().name();
        std::ofstream(folder / "services" / (name + ".service")) << "[D-BUS Service]\nName=" << name << "\nExec=/bin/false\n";
        bus.emplace(folder, (folder / "services").string());
    }
    ~BenchBus() {
        bus->stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::optional<WexTesting::PrivateSessionBus> bus;
};

// The yardsticks' hop: a one-way call marshalled as the XPC layer does, from
// one plain sd-bus connection to another, decoded by a bare handler on the
// receiver's bus thread, which counts it for the waiting thread.
struct PlainHop {
    PlainHop() {
        object->registerMethod("org.wexlo.Bench", "Invoke", "sav", "", [this](sdbus::MethodCall call) {
            std::string member;
            call >> member;
            benchmark::DoNotOptimize(WexCore::DeviceFeedEvent::fromWire(platform::xpc::detail::readObjects(call).at(0)));
            std::lock_guard lock(mutex);
            ++received;
            arrived.notify_one();
        });
        object->finishRegistration();
        receiver->enterEventLoopAsync();
    }
    ~PlainHop() { receiver->leaveEventLoop(); }

    // From one thread at a time.
    void send(const platform::xpc::XPCObject& wire) {
        auto call = proxy->createMethodCall("org.wexlo.Bench", "Invoke");
        call << std::string("deviceEvent");
        platform::xpc::detail::appendObjects(call, {wire});
        call.dontExpectReply();
        proxy->callMethod(call);
    }
    // Until `count` messages have arrived in all.
    void waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return received == count; });
    }

    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t received = 0;
    const std::unique_ptr<sdbus::IConnection> receiver = sdbus::createSessionBusConnection();
    const std::unique_ptr<sdbus::IObject> object = sdbus::createObject(*receiver, "/bench");
    const std::unique_ptr<sdbus::IConnection> sender = sdbus::createSessionBusConnection();
    const std::unique_ptr<sdbus::IProxy> proxy = sdbus::createProxy(*sender, receiver->getUniqueName(), "/bench");
};

// One event per iteration, from publish() to the other connection's stream.
void BM_FeedsServiceEvent(benchmark::State& state) {
    BenchBus bus;
    WexCore::DeviceFeedsService service({});
    service.resume();
    WexCore::DeviceFeedsClient client({});
    auto events = client.events();
    events.next();  // the first snapshot
    const auto event = benchEvent();
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        service.publish(event);
        benchmark::DoNotOptimize(events.next());
        latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    setLatencyCounters(state, latencies);
}
BENCHMARK(BM_FeedsServiceEvent)->Iterations(2000)->Repetitions(5)->UseRealTime();

// One battery change per iteration, from the scanner's callback on the main
// queue to the other connection's stream.
void BM_HeadsetChangeToClient(benchmark::State& state) {
    BenchBus bus;
    platform::dispatch::ManualClock clock;
    WexCore::HeadsetStatusAggregator aggregator(clock);
    namespace le = platform::bluetooth::le;
    auto replay = std::make_shared<le::ReplayCentral>(std::vector<le::ReplayLine>{}, clock);
    auto knowledge = WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider());
    auto feed = HeadsetDeviceFeed::make(WexCore::BLEProximityEngineSettings::defaultValue(),
                                        std::make_shared<WexCore::EmptyDeviceRegistry>(),
                                        HeadsetDeviceFeed::replayOptions(replay, clock, aggregator, knowledge));
    platform::dispatch::mainQueue().sync(
        [&] { feed->handleFound(batteryHeadset(0), WexCore::HeadsetScanSource::bleScan); });
    WexCore::DeviceFeedsService service({});
    service.resume();
    WexCore::DeviceFeedsClient client({});
    auto updates = client.events();
    updates.next();  // the first snapshot
    auto publishing = feed->observeEvents(
        [&service](const HeadsetDeviceFeed::DeviceEvent& event) { service.publish(relayedChange(event)); });
    std::vector<double> latencies;
    std::size_t iteration = 0;
    for (auto _ : state) {
        const auto current = batteryHeadset(++iteration);
        const auto start = Clock::now();
        platform::dispatch::mainQueue().async([&feed, current] {
            feed->handleChanged(std::nullopt, current, WexCore::DeviceChanges::advertisementData.rawValue,
                                WexCore::HeadsetScanSource::bleScan);
        });
        const auto update = updates.next();
        latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        // Each report is one change, and the change that arrives is this report's.
        const auto* event = update ? std::get_if<WexCore::DeviceFeedEvent>(&*update) : nullptr;
        if (!event || event->devices.back().batteries != current.batteries) {
            state.SkipWithError("The client got something other than the reported change");
            break;
        }
    }
    setLatencyCounters(state, latencies);
    platform::dispatch::mainQueue().sync([&] {
        publishing.cancel();
        feed.reset();
    });
}
BENCHMARK(BM_HeadsetChangeToClient)->Iterations(2000)->Repetitions(5)->UseRealTime();

// Its yardstick: the same hops, the main queue and a plain sd-bus call.
void BM_BareChangeOverSdBus(benchmark::State& state) {
    BenchBus bus;
    PlainHop hop;
    const auto previous = batteryHeadset(0);
    const WexCore::DeviceChanges changes{WexCore::DeviceChanges::advertisementData.rawValue,
                                         WexCore::HeadsetScanSource::bleScan};
    std::vector<double> latencies;
    std::size_t sent = 0;
    for (auto _ : state) {
        const auto current = batteryHeadset(++sent);
        const auto start = Clock::now();
        platform::dispatch::mainQueue().async([&hop, previous, current, changes] {
            hop.send(relayedChange({HeadsetDeviceFeed::DeviceEvent::Changed{previous, current, changes}}).toWire());
        });
        hop.waitFor(sent);
        latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    setLatencyCounters(state, latencies);
    // The last send may still be on the main queue.
    platform::dispatch::mainQueue().sync([] {});
}
BENCHMARK(BM_BareChangeOverSdBus)->Iterations(2000)->Repetitions(5)->UseRealTime();

// The yardstick: the same payload over plain sd-bus, encoded and decoded the same way.
void BM_PlainSdBusPush(benchmark::State& state) {
    BenchBus bus;
    PlainHop hop;
    const auto event = benchEvent();
    std::vector<double> latencies;
    std::size_t sent = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        hop.send(event.toWire());
        hop.waitFor(++sent);
        latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    setLatencyCounters(state, latencies);
}
BENCHMARK(BM_PlainSdBusPush)->Iterations(2000)->Repetitions(5)->UseRealTime();

} // namespace

WEXLO_INTERLEAVED_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("feeds service event / plain sd-bus push, time per event", "BM_PlainSdBusPush",
                       "BM_FeedsServiceEvent");
    summary.printCounterRatio("feeds service event / plain sd-bus push, p50 latency", "BM_PlainSdBusPush",
                              "BM_FeedsServiceEvent", "p50_us");
    summary.printCounterRatio("feeds service event / plain sd-bus push, p99 latency", "BM_PlainSdBusPush",
                              "BM_FeedsServiceEvent", "p99_us");
    summary.printRatio("headset change to client / bare hops over sd-bus, time per change",
                       "BM_BareChangeOverSdBus", "BM_HeadsetChangeToClient");
    summary.printCounterRatio("headset change to client / bare hops over sd-bus, p50 latency",
                              "BM_BareChangeOverSdBus", "BM_HeadsetChangeToClient", "p50_us");
    summary.printCounterRatio("headset change to client / bare hops over sd-bus, p99 latency",
                              "BM_BareChangeOverSdBus", "BM_HeadsetChangeToClient", "p99_us");
    if (const auto p99 = summary.counter("BM_HeadsetChangeToClient", "p99_us")) {
        std::printf("headset change to client, p99 latency: %.2f ms (goal < 2 ms)\n", *p99 / 1000);
    }
})
