// The LE battery reader's discovery filter on the advertisements of 50
// nearby phones (nearby-info and nearby-action types, a few proximity
// pairings), with no fetch pending and with one pending for one of them;
// the yardstick copies the same reports. Prints each filter's time against
// the yardstick's.

#include "mobile-device-client/LE/MobileDeviceBLEReader.hpp"

#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/bluetooth/le/ScriptedGattClient.hpp"

#include "testing/TemporaryFolder.hpp"

#include "BenchSummary.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <future>
#include <thread>

namespace {

namespace le = platform::bluetooth::le;
namespace bt = platform::bluetooth;
using WexIMDClient::MobileDeviceBLEReader;

// Builds one advertisement per phone and feeds them straight to the reader's discovery callback,
// so no radio or scan takes part in the timing. FilterBenchSetup makes the reports, the replay
// backend and the reader, and on request leaves one fetch waiting on a second thread; it is built
// before each timed loop and torn down after it. The copy benchmark uses the same setup, so it
// handles identical reports.
constexpr int kPhones = 50;

struct FilterBenchSetup {
    explicit FilterBenchSetup(bool pending) {
        defaults = platform::defaults::Defaults::open("bench", folder.path());
        for (int n = 0; n < kPhones; ++n) {
            const auto address = *bt::BluetoothAddress::fromString(fmt::format("5A:11:22:33:44:{:02X}", n));
            const auto identifier = le::peripheralIdentifier(address, bt::AddressType::random);
            gatt->add({.identifier = identifier, .address = {address, bt::AddressType::random}, .answersConnect = false});
            // The test for multiples of ten comes first, since those are even and would otherwise
            // fall to the last case. Of the 50 phones, 5 get 0x07 (0, 10, 20, 30, 40), the 25 odd
            // ones 0x10 and the other 20 even ones 0x0C.
            const std::uint8_t type = n % 10 == 0 ? 0x07 : (n % 2 ? 0x10 : 0x0C);
            // Signal strength runs from -60 to -89 and then repeats, so phone 35 has -65. Seven
            // phones, 3, 10 and so on up to 45, send no name.
            reports.push_back({.peripheral = identifier,
                               .address = address,
                               .addressType = bt::AddressType::random,
                               .manufacturerData = {0x4C, 0x00, type, 0x05, 0x01, 0x18, 0x2C, 0x7F},
                               .rssi = -60 - n % 30,
                               .name = n % 7 == 3 ? std::nullopt : std::optional<std::string>("iPhone")});
        }
        reader = MobileDeviceBLEReader::make(
            WexIMDClient::MobileDevicesControllerConfiguration::defaultValue().updated(
                [](auto& c) { c.bluetoothScanTimeoutInSeconds = 1e6; }),
            {.makeBackend = [this] { return WexIMDClient::MobileDeviceBLEBackend{central, gatt}; },
             .defaults = defaults.get(),
             .standardDefaults = defaults.get(),
             .clock = &clock});
        (void)reader->central();
        // Without a fetch the future stays invalid, which the destructor checks before it waits.
        if (!pending) return;
        const WexFoundation::WCBluetoothAddress wanted("5A:11:22:33:44:01");
        // The fetch gets its own thread so that the constructor can go on. The loop after it
        // yields until the reader lists the task; otherwise the first timed reports could pass
        // with no fetch pending.
        fetch = std::async(std::launch::async, [reader = reader.get(), wanted] {
            try {
                reader->fetchData(wanted, std::nullopt);
            } catch (...) {
            }
        });
        while (!reader->existingFetchTask(wanted)) std::this_thread::yield();
    }
    // The reader is invalidated before the wait, to end a fetch that is still pending. The wait
    // must finish before the members go, because the fetch thread holds a bare pointer to the
    // reader.
    ~FilterBenchSetup() {
        reader->invalidate();
        if (fetch.valid()) fetch.wait();
    }

    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> defaults;
    // Declared ahead of the central, the GATT client and the reader, which are all given this
    // clock: it is built before them and destroyed after them.
    platform::dispatch::ManualClock clock;
    std::shared_ptr<le::ReplayCentral> central = std::make_shared<le::ReplayCentral>(std::vector<le::ReplayLine>{}, clock);
    std::shared_ptr<le::ScriptedGattClient> gatt = std::make_shared<le::ScriptedGattClient>(clock);
    std::vector<le::Advertisement> reports;
    std::shared_ptr<MobileDeviceBLEReader> reader;
    std::future<void> fetch;
};

void BM_CopyReportsYardstick(benchmark::State& state) {
    FilterBenchSetup setup(false);
    for (auto _ : state) {
        for (const auto& report : setup.reports) {
            le::Advertisement copy = report;
            benchmark::DoNotOptimize(copy);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPhones);
}
BENCHMARK(BM_CopyReportsYardstick);

// Every report of the 50 phones through the filter, per iteration.
void runFilter(benchmark::State& state, bool pending) {
    FilterBenchSetup setup(pending);
    for (auto _ : state) {
        for (const auto& report : setup.reports) setup.reader->centralDidDiscover(report);
    }
    state.SetItemsProcessed(state.iterations() * kPhones);
}

void BM_FilterNoFetchPending(benchmark::State& state) { runFilter(state, false); }
BENCHMARK(BM_FilterNoFetchPending);

// The pending fetch wants the address ending in 01, so one report in 50 matches it.
void BM_FilterOneFetchPending(benchmark::State& state) { runFilter(state, true); }
BENCHMARK(BM_FilterOneFetchPending);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("filter, no fetch pending / copying the reports", "BM_CopyReportsYardstick", "BM_FilterNoFetchPending");
    summary.printRatio("filter, one fetch pending / copying the reports", "BM_CopyReportsYardstick", "BM_FilterOneFetchPending");
})
