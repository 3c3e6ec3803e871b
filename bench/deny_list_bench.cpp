// The central manager's discovery hook: advertisements handled per second
// when the peripheral is deny-listed (hit), when its deadline has passed
// (expiry) and in a mix where 90 % of the traffic is deny-listed; deny-list
// lookups of absent keys (miss); and the yardstick, a bare table lookup.
// The hit path must not allocate: "allocs/hit" is counted by a global
// operator new and printed as a counter.

#include "WexCore/Discovery/WexCentralManager.hpp"
#include "WexCore/Discovery/DenyListTable.hpp"

#include "platform/bluetooth/le/ReplayCentral.hpp"

#include "BenchSummary.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> denyBenchAllocations{0};

} // namespace

// The replacement pair allocates with malloc and frees with free; g++ sees
// only the free() behind a delete and would warn of a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    denyBenchAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

namespace le = platform::bluetooth::le;
using WexCore::WexCentralManager;

struct DenyBenchSetup {
    platform::dispatch::ManualClock clock;
    std::shared_ptr<le::ReplayCentral> backend = std::make_shared<le::ReplayCentral>(std::vector<le::ReplayLine>{}, clock);
    std::shared_ptr<WexCentralManager> manager = WexCentralManager::make(
        backend, {}, platform::dispatch::DispatchQueue("DenyListBench"), {.clock = &clock});

    static le::Advertisement report(std::uint32_t n, WexBase::Data data) {
        WexBase::UUID::Bytes bytes{};
        for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
        bytes[15] = 0x42;
        return le::Advertisement{.peripheral = WexBase::UUID(bytes), .manufacturerData = std::move(data), .rssi = -60};
    }
};

const WexBase::Data kOtherCompany = {0x06, 0x00, 0x01, 0x02, 0x03};
const WexBase::Data kTooShort = {0x4C, 0x00, 0x07};
const WexBase::Data kProximity = {0x4C, 0x00, 0x07, 0x19, 0x01, 0x14, 0x20, 0x20, 0x5A, 0x13, 0x00, 0x11, 0x00, 0x00,
                                  0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

void BM_TableLookupYardstick(benchmark::State& state) {
    WexCore::DenyListTable table;
    WexCore::DenyListTable::Key key{};
    key[0] = 7;
    table.set(key, ~std::uint64_t{0});
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(table.get(key));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableLookupYardstick);

void BM_HookHit(benchmark::State& state) {
    DenyBenchSetup setup;
    const auto report = DenyBenchSetup::report(1, kOtherCompany);
    setup.manager->handlePeripheralDiscovered(report);  // deny-listed for good from now on
    const auto before = denyBenchAllocations.load();
    for (auto _ : state) setup.manager->handlePeripheralDiscovered(report);
    state.counters["allocs/hit"] = static_cast<double>(denyBenchAllocations.load() - before) /
                                   static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HookHit);

void BM_DenyListMiss(benchmark::State& state) {
    DenyBenchSetup setup;
    for (std::uint32_t n = 0; n < 1000; ++n) setup.manager->handlePeripheralDiscovered(DenyBenchSetup::report(n, kOtherCompany));
    const auto key = WexCentralManager::key(DenyBenchSetup::report(5000, {}).peripheral);
    for (auto _ : state) benchmark::DoNotOptimize(setup.manager->shouldSuppress(key));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DenyListMiss);

// Too little data: suppressed for a second; each round the clock passes the
// deadline, so the hook finds the entry expired, removes it and writes it again.
void BM_HookExpiry(benchmark::State& state) {
    DenyBenchSetup setup;
    const auto report = DenyBenchSetup::report(2, kTooShort);
    for (auto _ : state) {
        setup.clock.advance(std::chrono::seconds(1));
        setup.manager->handlePeripheralDiscovered(report);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HookExpiry);

// 90 % of the reports come from 900 deny-listed peripherals, 10 % are
// proximity-pairing advertisements that are decoded and handed on.
void BM_HookMixNinetyPercentDenied(benchmark::State& state) {
    DenyBenchSetup setup;
    std::vector<le::Advertisement> reports;
    for (std::uint32_t n = 0; n < 1000; ++n) {
        reports.push_back(DenyBenchSetup::report(n, n % 10 == 0 ? kProximity : kOtherCompany));
        setup.manager->handlePeripheralDiscovered(reports.back());
    }
    std::size_t next = 0;
    for (auto _ : state) {
        setup.manager->handlePeripheralDiscovered(reports[next]);
        next = next + 1 == reports.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HookMixNinetyPercentDenied);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("hook hit / table lookup", "BM_TableLookupYardstick", "BM_HookHit");
})
