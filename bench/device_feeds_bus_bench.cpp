// The device feeds on a private session bus: events per second and the p99
// latency from DeviceFeedsService::publish() to a DeviceFeedsClient's stream
// (two bus connections: the service's and the client's, through the
// dbus-daemon). Yardstick in the same run, doing the same work without the
// layers: the event encoded to its wire dictionary and marshalled as the XPC
// layer does, sent as a plain sd-bus one-way method call from one connection
// to another through the same daemon, decoded by a bare handler on the
// receiver's bus thread and handed to the waiting thread.

#include "WexCore/Feeds/DeviceFeedsClient.hpp"
#include "WexCore/Feeds/DeviceFeedsService.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/detail/DBusCodec.hpp"

#include "testing/PrivateSessionBus.hpp"

#include "BenchSummary.hpp"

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

WexCore::DeviceFeedEvent benchEvent() {
    return {.feed = WexCore::DeviceFeedKind::headset, .event = WexCore::DeviceEventKind::found,
            .devices = {WexFoundation::Device{.source = WexFoundation::DeviceSource::local(),
                                              .kind = WexFoundation::DeviceKind::headset,
                                              .id = "0000BE0C-0000-4000-8000-000000000000", .productId = 0x200E,
                                              .marketingName = "ZorPods Pro", .name = "Bench Headset",
                                              .model = "Device1,8206", .isPaired = true,
                                              .address = WexBase::Data{0x10, 0x20, 0x30, 0x40, 0x50, 0x60},
                                              .isBLEDevice = true}},
            .source = WexCore::HeadsetScanSource::bleScan};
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

void setLatencyCounters(benchmark::State& state, std::vector<double>& latencies) {
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] * 1e6;
    state.SetItemsProcessed(static_cast<std::int64_t>(latencies.size()));
}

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
BENCHMARK(BM_FeedsServiceEvent)->Iterations(2000)->UseRealTime();

// The yardstick: the same payload over plain sd-bus, encoded and decoded the same way.
void BM_PlainSdBusPush(benchmark::State& state) {
    BenchBus bus;
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t received = 0;
    const auto receiver = sdbus::createSessionBusConnection();
    const auto object = sdbus::createObject(*receiver, "/bench");
    object->registerMethod("org.wexlo.Bench", "Invoke", "sav", "", [&](sdbus::MethodCall call) {
        std::string member;
        call >> member;
        benchmark::DoNotOptimize(WexCore::DeviceFeedEvent::fromWire(platform::xpc::detail::readObjects(call).at(0)));
        std::lock_guard lock(mutex);
        ++received;
        arrived.notify_one();
    });
    object->finishRegistration();
    receiver->enterEventLoopAsync();
    const auto sender = sdbus::createSessionBusConnection();
    const auto proxy = sdbus::createProxy(*sender, receiver->getUniqueName(), "/bench");
    const auto event = benchEvent();
    std::vector<double> latencies;
    std::size_t sent = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto call = proxy->createMethodCall("org.wexlo.Bench", "Invoke");
        call << std::string("deviceEvent");
        platform::xpc::detail::appendObjects(call, {event.toWire()});
        call.dontExpectReply();
        proxy->callMethod(call);
        ++sent;
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return received == sent; });
        latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    setLatencyCounters(state, latencies);
    receiver->leaveEventLoop();
}
BENCHMARK(BM_PlainSdBusPush)->Iterations(2000)->UseRealTime();

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("feeds service event / plain sd-bus push, time per event", "BM_PlainSdBusPush",
                       "BM_FeedsServiceEvent");
})
