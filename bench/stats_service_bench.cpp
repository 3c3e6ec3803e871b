// The statistics service and client, each beside a yardstick doing the same
// work in the same run:
// - a question (an all-time summary of a device with a day of rows) asked
//   through DeviceStatsClient and answered by DeviceStatsService over the
//   loopback bus, against a round trip of the IPC layer to a member that
//   answers at once;
// - the client's work per report (diff, batching, the flush every 200
//   entries with its encoding and one-way send), against the four diff steps
//   alone on the same reports.

#include "BenchSummary.hpp"

#include "stats/Client/DeviceStatsClient.hpp"
#include "stats/Diff/DeviceSignalDiffEngine.hpp"
#include "stats/Service/DeviceStatsService.hpp"
#include "stats/Service/StatsServiceNames.hpp"

#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCServer.hpp"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace WexStats;
using namespace WexFoundation;
using namespace platform::xpc;
using namespace std::chrono_literals;

constexpr double kDay = 1765800000;

Device headset(double level, Device::AudioState audio, double at) {
    Device device{.source = DeviceSource::local(),
                  .kind = DeviceKind::headset,
                  .id = "A1B2C3D4-0000-4000-8000-000000000001",
                  .brand = "Dovez",
                  .marketingName = "ZorPods Pro",
                  .updatedAt = {WexBase::Date::fromUnixTime(at)},
                  .model = "Device1,8206",
                  .batteries = {Battery(Battery::Position::leftBud, level, false),
                                Battery(Battery::Position::rightBud, 0.75, false)},
                  .audioState = audio,
                  .address = Data{},
                  .isConnectedToHost = true};
    device.setInEarState({BudState::left, BudState::right});
    return device;
}

// A report every minute of a day: the level falls, the audio state alternates.
std::vector<Device> dayOfReports() {
    std::vector<Device> reports;
    for (int minute = 0; minute < 1440; ++minute) {
        reports.push_back(headset(1.0 - minute / 2000.0, minute % 2 ? Device::AudioState::listening
                                                                    : Device::AudioState::idle,
                                  kDay + minute * 60.0));
    }
    return reports;
}

// The registry of a user with no known devices: every identifier stands for itself.
class NoKnownDevices final : public StatsDeviceIdentityResolving {
public:
    std::optional<Identity> resolveIdentity(const std::string&) override { return std::nullopt; }
};

class Fixture {
public:
    Fixture() {
        folder_ = std::filesystem::temp_directory_path() / ("wexlo-stats-service-bench-" + std::to_string(getpid()));
        setenv("WEXLO_HOME", (folder_ / "home").c_str(), 1);
        service_ = std::make_unique<DeviceStatsService>(DeviceStatsService::Options{
            .databaseURL = folder_ / "WexStats2.sqlite",
            .host = {.identityResolver = std::make_shared<NoKnownDevices>()},
            .transport = bus_->transportFactory()});
        service_->activate();
        // Every device counts: the bench does not read this user's preferences.
        client_ = DeviceStatsClient::create(nullptr, std::nullopt,
                                            {.transport = bus_->transportFactory(),
                                             .isDeviceEligibleForStats = [](const std::string&) { return true; }});
        for (const auto& report : dayOfReports()) client_->deviceFound(report);
        client_->deviceLost(dayOfReports().back());
        // Stored once a question sees the last report's day.
        while (client_->allTimeSummary(dayOfReports().front().id) == DeviceUsageSummary{}) std::this_thread::sleep_for(10ms);

        auto echo = std::make_shared<XPCExportedObject>();
        echo->handle("ping:reply:", [](const XPCMessage& message, XPCReply reply) { reply({message.argument(0)}); });
        echoServer_ = std::make_unique<XPCServer>(BusServiceAddress::xpcService("org.wexlo.Bench.Echo"), echo, nullptr,
                                                  XPCServer::Options{.transport = bus_->transportFactory()});
        echoServer_->resume();
        echoClient_ = std::make_unique<XPCClient>(BusServiceAddress::xpcService("org.wexlo.Bench.Echo"),
                                                  XPCClient::Options{.transport = bus_->transportFactory()});
        echoClient_->connect();
    }
    ~Fixture() {
        client_.reset();
        service_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    DeviceStatsClient& client() { return *client_; }
    XPCRemoteObject echo() { return *echoClient_->serviceObject(); }

private:
    std::filesystem::path folder_;
    std::shared_ptr<LoopbackBus> bus_ = LoopbackBus::create();
    std::unique_ptr<DeviceStatsService> service_;
    std::shared_ptr<DeviceStatsClient> client_;
    std::unique_ptr<XPCServer> echoServer_;
    std::unique_ptr<XPCClient> echoClient_;
};

Fixture& fixture() {
    static Fixture* const shared = new Fixture;
    return *shared;
}

void BM_ServiceQueryRoundTrip(benchmark::State& state) {
    auto& client = fixture().client();
    const auto id = dayOfReports().front().id;
    for (auto _ : state) benchmark::DoNotOptimize(client.allTimeSummary(id));
}
BENCHMARK(BM_ServiceQueryRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_IPCNoOpRoundTrip(benchmark::State& state) {
    const auto echo = fixture().echo();
    const WexBase::Data payload(512, 0x42);
    for (auto _ : state) benchmark::DoNotOptimize(echo.call("ping:reply:", {XPCObject::data(payload)}, 10s));
}
BENCHMARK(BM_IPCNoOpRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_ClientWorkPerReport(benchmark::State& state) {
    auto& client = fixture().client();
    const auto reports = dayOfReports();
    std::size_t index = 0;
    for (auto _ : state) {
        client.queue().sync([&] { client.process(reports[index], false); });
        index = (index + 1) % reports.size();
    }
}
BENCHMARK(BM_ClientWorkPerReport)->Unit(benchmark::kMicrosecond);

void BM_DiffEngineAlonePerReport(benchmark::State& state) {
    const DeviceSignalDiffEngine engine;
    const auto reports = dayOfReports();
    std::size_t index = 0;
    std::vector<WexStats::BatteryObservation> battery;
    std::vector<WexStats::SignalEvent> events;
    for (auto _ : state) {
        const auto& current = reports[index];
        const auto& previous = reports[(index + reports.size() - 1) % reports.size()];
        battery.clear();
        events.clear();
        engine.batteryStep(previous, current, 0, false, battery);
        engine.connectionStep(previous, current, 0, events);
        engine.headsetStep(previous, current, 0, events);
        engine.powerStep(previous, current, 0, events);
        benchmark::DoNotOptimize(events.data());
        index = (index + 1) % reports.size();
    }
}
BENCHMARK(BM_DiffEngineAlonePerReport)->Unit(benchmark::kMicrosecond);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("service query / IPC no-op round trip", "BM_IPCNoOpRoundTrip", "BM_ServiceQueryRoundTrip");
    summary.printRatio("client work / diff engine per report", "BM_DiffEngineAlonePerReport", "BM_ClientWorkPerReport");
})
