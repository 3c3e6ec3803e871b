// Proximity-pairing advertisements parsed per second, beside the floor a
// parser cannot beat: copying the advertisement's bytes and reading the same
// four fields. The ratio (parse / floor, per item) is printed after the run.

#include "WexFoundation/Device/WCProximityPairingParser.hpp"

#include "BenchSummary.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace WexFoundation;

const std::vector<std::uint8_t> kAdvertisement = {0x4C, 0x00, 0x07, 0x19, 0x01, 0x0E, 0x20, 0x2B, 0x99, 0x8F, 0x01,
                                                  0x11, 0x00, 0x05, 0xB7, 0x5A, 0x64, 0xAA, 0xBB, 0xCC, 0x01, 0x02,
                                                  0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
const std::vector<std::uint8_t> kFindMy = {0x4C, 0x00, 0x12, 0x02, 0x00, 0x01, 0x07, 0x07,
                                           0x01, 0x0E, 0x20, 0x2B, 0x99, 0x8F, 0x64};

// The four fields a scanner reads first.
unsigned readFields(const ppairmfg& record) {
    return record.pid() + record.batteryL() + record.batteryR() + record.status();
}

// The floor: the 27 bytes after the company identifier copied as they are,
// then the same four fields read from the copy.
void BM_CopyAdvertisementFloor(benchmark::State& state) {
    std::array<std::uint8_t, 27> copy{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(kAdvertisement.data());
        std::memcpy(copy.data(), kAdvertisement.data() + 2, copy.size());
        benchmark::DoNotOptimize(copy);
        const unsigned fields = (copy[3] | (copy[4] << 8)) + (copy[6] >> 4) + (copy[6] & 0x0F) + copy[5];
        benchmark::DoNotOptimize(fields);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyAdvertisementFloor);

void BM_ParseProximityPairing(benchmark::State& state) {
    const WCProximityPairingParser parser;
    ppairmfg record;
    std::size_t length = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kAdvertisement.data());
        benchmark::DoNotOptimize(parser.parseMFGData(kAdvertisement, &record, &length));
        benchmark::DoNotOptimize(readFields(record));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseProximityPairing);

void BM_ParseChargingCaseFindMy(benchmark::State& state) {
    const WCProximityPairingParser parser;
    casemfg record;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.parseChargingCaseFindMyData(kFindMy, &record));
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseChargingCaseFindMy);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("parse / floor (target <= 2)", "BM_CopyAdvertisementFloor", "BM_ParseProximityPairing");
})
