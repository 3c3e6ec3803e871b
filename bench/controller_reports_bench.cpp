// Game controllers' reports: a DualSense on its raw path reading 1,000
// reports a second for 5 s from one end of a SOCK_SEQPACKET pair (standing
// for its hidraw node), publishing each change of the status byte (one in a
// hundred reports). The yardstick is a bare poll-and-read loop of the same
// socket taking the same reports. Measured: the CPU time of the reading side
// (the process's, less the sending thread's own); target at most 2×.
//
// Also: one list of 100 power entries applied to 50 tracked devices by the
// power-source applier, against a plain copy of the two lists. The applier's
// log line per changed record is switched off, so its own work is measured.

#include "BenchSummary.hpp"

#include "classic-service/HID/SonyDualSenseDevice.hpp"
#include "classic-service/PowerSources/PowerSourceApplier.hpp"
#include "WexClassic/PowerSources/AccessoryPowerSourcesProvider.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReports = 5000;
constexpr auto kPeriod = std::chrono::milliseconds(1);
constexpr std::size_t kReportSize = 78;

double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct SocketPair {
    SocketPair() {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
        ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
        reader = platform::posix::FileDescriptor(pair[0]);
        writer = platform::posix::FileDescriptor(pair[1]);
    }
    platform::posix::FileDescriptor reader;
    platform::posix::FileDescriptor writer;
};

// Sends the reports at 1,000 a second on a thread of its own; the CPU time that thread took.
double sendReports(int fd) {
    double cpu = 0;
    std::thread sender([&] {
        std::vector<std::uint8_t> report(kReportSize, 0);
        report[0] = 0x31;
        const auto start = Clock::now();
        for (int i = 0; i < kReports; ++i) {
            report[54] = static_cast<std::uint8_t>(1 + (i / 100) % 2); // a change every 100 reports
            if (::send(fd, report.data(), report.size(), 0) != static_cast<ssize_t>(report.size())) std::abort();
            std::this_thread::sleep_until(start + (i + 1) * kPeriod);
        }
        cpu = cpuSeconds(RUSAGE_THREAD);
    });
    sender.join();
    return cpu;
}

void BM_BareReadLoop(benchmark::State& state) {
    for (auto _ : state) {
        SocketPair sockets;
        std::atomic<int> received = 0;
        const double before = cpuSeconds(RUSAGE_SELF);
        std::thread reader([&] {
            std::vector<std::uint8_t> buffer(kReportSize);
            pollfd fd{sockets.reader.get(), POLLIN, 0};
            while (received < kReports) {
                if (::poll(&fd, 1, -1) < 0) continue;
                while (::read(sockets.reader.get(), buffer.data(), buffer.size()) > 0) ++received;
            }
        });
        const double sender = sendReports(sockets.writer.get());
        reader.join();
        state.SetIterationTime(cpuSeconds(RUSAGE_SELF) - before - sender);
        state.counters["reports"] = received.load();
    }
}
BENCHMARK(BM_BareReadLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReportsThroughClient(benchmark::State& state) {
    const platform::power::HIDDevice device{
        .folder = "/nonexistent/0005:054C:0CE6.0001", .bus = 5, .vendor = 0x054C, .product = 0x0CE6,
        .name = "DualSense", .uniq = "aa:bb:cc:dd:ee:ff", .driver = "hid-generic", .hidraw = "/dev/hidraw-bench",
        .reportDescriptor = {0x75, 0x08, 0x85, 0x31, 0x95, 0x4D, 0x81, 0x02, 0x85, 0x05, 0x95, 0x28, 0xB1, 0x02}};
    for (auto _ : state) {
        SocketPair sockets;
        platform::power::PublishedPowerSources sources;
        platform::dispatch::DispatchQueue queue("ControllerReportsBench");
        auto node = std::move(sockets.reader);
        const ClassicPeerAgent::HIDIntegrationContext context{
            queue, &sources, [&](const std::filesystem::path&) { return platform::power::HIDRawDevice(std::move(node)); }};
        const double before = cpuSeconds(RUSAGE_SELF);
        auto pad = ClassicPeerAgent::SonyDualSenseDevice::make(device, context);
        pad->activate();
        const double sender = sendReports(sockets.writer.get());
        auto& client = static_cast<ClassicPeerAgent::SonyDualSenseDevice&>(*pad).client();
        const auto publishes = [&] { return sources.updateCount(client.powerSource().currentID().value_or(0)); };
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (publishes() < kReports / 100 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.counters["publishes"] = static_cast<double>(publishes());
        pad.reset();
        state.SetIterationTime(cpuSeconds(RUSAGE_SELF) - before - sender);
    }
}
BENCHMARK(BM_ReportsThroughClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 50 connected records, two entries each: a list of 100.
struct ApplierLists {
    ApplierLists() {
        for (int device = 0; device < 50; ++device) {
            char address[18];
            std::snprintf(address, sizeof address, "AA:BB:CC:DD:EE:%02X", device);
            ClassicPeerAgent::PowerSourceApplier::Record record;
            record.identifier = address;
            record.address = WexBase::Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, static_cast<std::uint8_t>(device)};
            record.connectionState = 2;
            records.emplace(address, record);
            for (const auto part : {WexClassic::AccessoryPowerSourceData::Part::left, WexClassic::AccessoryPowerSourceData::Part::right}) {
                WexClassic::AccessoryPowerSourceData entry;
                entry.identifier = address;
                entry.partID = part;
                entry.powerSourceID = static_cast<std::int64_t>(entries[0].size());
                entry.batteryLevel = 0.5;
                entries[0].push_back(entry);
                entry.batteryLevel = 0.6;
                entries[1].push_back(entry);
            }
        }
    }
    std::map<std::string, ClassicPeerAgent::PowerSourceApplier::Record> records;
    ClassicPeerAgent::PowerSourceApplier::Entries entries[2];
};

// The applier needs a provider; the bench hands it lists itself, so the
// provider is never activated and reads nothing.
class NoPowerSources final : public platform::power::AccessoryPowerSources {
public:
    std::optional<std::vector<WexBase::Value::Dictionary>> read() override { return std::vector<WexBase::Value::Dictionary>{}; }
};

void BM_ApplierHandlesAList(benchmark::State& state) {
    WexFoundation::DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(true); });
    ApplierLists lists;
    const platform::dispatch::DispatchQueue queue("ApplierBench");
    WexClassic::AccessoryPowerSourcesProvider provider(std::make_shared<NoPowerSources>(), queue);
    auto applier = ClassicPeerAgent::PowerSourceApplier::create({.provider = &provider, .queue = queue});
    applier->trackedDevices = lists.records;
    std::size_t changed = 0;
    applier->devicePowerSourceStateChanged = [&](const auto&) { ++changed; };
    std::size_t turn = 0;
    for (auto _ : state) applier->handlePowerSourcesChanged(lists.entries[turn++ % 2]); // every list changes every record
    state.counters["changed_per_list"] = static_cast<double>(changed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ApplierHandlesAList);

void BM_CopyOfTheLists(benchmark::State& state) {
    ApplierLists lists;
    std::size_t turn = 0;
    for (auto _ : state) {
        auto records = lists.records;
        auto entries = lists.entries[turn++ % 2];
        benchmark::DoNotOptimize(records);
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_CopyOfTheLists);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("reports through the client / bare read loop (CPU, target <= 2)", "BM_BareReadLoop",
                       "BM_ReportsThroughClient");
    if (const auto publishes = summary.counter("BM_ReportsThroughClient", "publishes")) {
        std::printf("publishes: %.0f of %d changes\n", *publishes, kReports / 100);
    }
    summary.printRatio("applier on 50 devices x 100 entries / copy of the lists", "BM_CopyOfTheLists", "BM_ApplierHandlesAList");
})
