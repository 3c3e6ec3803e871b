// One refresh pass of the mobile devices controller over 1, 10 and 100
// listed devices, against a scripted service that answers every request
// after a fixed delay (a server process's run). Yardstick: one
// device-information request alone, through the same client and reader.
// Prints the ratio of pass time to request time (with four reads at a time,
// about a quarter of the stub count plus the bookkeeping) and the requests
// per stub (one).

#include "BenchSummary.hpp"
#include "mobile-device-client/Controller/MobileDevicesController.hpp"
#include "mobile-device-client/tests/ControllerTestSupport.hpp"
#include "mobile-device-client/tests/ScriptedServiceClient.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace WexIMDClient;
using Testing::Reply;

constexpr int kSizes[] = {1, 10, 100};
constexpr auto kServiceDelay = std::chrono::milliseconds(2);
constexpr const char* kHost = "HOST-BUDDY-BENCH";

std::string udid(int index) { return fmt::format("00008030-{:016}", index); }

// A paired phone that needs no Wi-Fi work and has no companions.
Reply infoReply() {
    ReplyDictionary info{{"PairingState", 4},           {"DeviceName", "Bench iPhone"},
                         {"BluetoothAddress", "a0:b1:c2:d3:e4:f6"}, {"WiFiAddress", "a0:b1:c2:d3:e4:f5"},
                         {"DeviceClass", "iPad"},       {"ProductType", "iPad8,1"},
                         {"HardwareModel", "J317AP"},   {"SerialNumber", "F00FAKESERIAL"},
                         {"EnableWifiConnections", true}, {"WirelessBuddyID", kHost},
                         {"Battery", WexBase::Value(ReplyDictionary{{"BatteryCurrentCapacity", 80}})}};
    return Testing::okReply(std::move(info));
}

struct Fixture {
    Fixture() {
        environment.set("WEXLO_HOME", folder.path().string());
        service->respond = [reply = infoReply(), this](const Testing::ScriptedCall& call) {
            std::this_thread::sleep_for(kServiceDelay);
            if (call.kind == "info") ++infoRequests;
            return reply;
        };
        MobileDevicesController::Options options;
        options.makeClient = [this] { return std::static_pointer_cast<MobileDeviceServiceClient>(service); };
        options.state = std::make_shared<MobileDevicesControllerState>(*defaults, "TEAM.group.bench", keychain.access());
        options.registry = [this] { return std::static_pointer_cast<WexFoundation::DeviceDescriptionsStorageManager>(registry); };
        options.wirelessConnection = std::make_shared<IMDWirelessConnection>(IMDWirelessConnectionOptions{
            .defaults = iTunes.get(), .systemBUID = [] { return std::optional<std::string>(kHost); }});
        controller = MobileDevicesController::make(std::move(options));
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    std::shared_ptr<platform::defaults::Defaults> defaults = platform::defaults::Defaults::open("group.bench", folder.path());
    std::shared_ptr<platform::defaults::Defaults> iTunes =
        platform::defaults::Defaults::open(IMDWirelessConnection::kDefaultsSuiteName, folder.path());
    Testing::FakeKeychain keychain;
    std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
    std::shared_ptr<Testing::ScriptedServiceClient> service = std::make_shared<Testing::ScriptedServiceClient>();
    std::atomic<long> infoRequests{0};
    std::shared_ptr<MobileDevicesController> controller;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void registerAll() {
    for (const int count : kSizes) {
        benchmark::RegisterBenchmark(("Pass_" + std::to_string(count)).c_str(), [count](benchmark::State& run) {
            auto& f = fixture();
            std::vector<MobileDevice::Stub> stubs;
            for (int index = 0; index < count; ++index) stubs.push_back({udid(index), MobileDevice::ConnectionType::USB});
            const long before = f.infoRequests;
            for (auto _ : run) f.controller->processRefresh(stubs, false);
            run.counters["requestsPerStub"] =
                static_cast<double>(f.infoRequests - before) / static_cast<double>(run.iterations() * count);
        })->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Request", [](benchmark::State& run) {
        auto& f = fixture();
        for (auto _ : run) benchmark::DoNotOptimize(f.controller->info(udid(0), MobileDevice::ConnectionType::USB, false));
    })->UseRealTime()->Unit(benchmark::kMillisecond);
}

const bool registered = (registerAll(), true);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    for (const int count : kSizes) {
        const std::string name = "Pass_" + std::to_string(count);
        summary.printRatio("pass / one request, " + std::to_string(count) + " stubs", "Request", name);
        if (const auto requests = summary.counter(name, "requestsPerStub")) {
            std::printf("requests per stub, %d stubs: %.2f\n", count, *requests);
        }
    }
})
