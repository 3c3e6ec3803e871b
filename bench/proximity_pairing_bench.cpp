// Proximity-pairing advertisements parsed per second.

#include "WexFoundation/Device/WCProximityPairingParser.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace WexFoundation;

const std::vector<std::uint8_t> kAdvertisement = {0x4C, 0x00, 0x07, 0x19, 0x01, 0x0E, 0x20, 0x2B, 0x99, 0x8F, 0x01,
                                                  0x11, 0x00, 0x05, 0xB7, 0x5A, 0x64, 0xAA, 0xBB, 0xCC, 0x01, 0x02,
                                                  0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
const std::vector<std::uint8_t> kFindMy = {0x4C, 0x00, 0x12, 0x02, 0x00, 0x01, 0x07, 0x07,
                                           0x01, 0x0E, 0x20, 0x2B, 0x99, 0x8F, 0x64};

void BM_ParseProximityPairing(benchmark::State& state) {
    const WCProximityPairingParser parser;
    ppairmfg record;
    std::size_t length = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parser.parseMFGData(kAdvertisement, &record, &length));
        benchmark::DoNotOptimize(record);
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
