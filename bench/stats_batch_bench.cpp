// A 200-entry observation batch (two devices, 100 battery observations, 100
// events) encoded to and decoded from the binary property list the client
// sends.

#include "stats/Query/StatsCoders.hpp"
#include "stats/Records/ObservationBatch.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace WexStats;

ObservationBatch batch() {
    ObservationBatch batch{.devices = {{.id = "A1B2C3D4-0000-4000-8000-000000000001", .kind = 0, .model = "Device1,8206", .name = "ZorPods"},
                                       {.id = "HOST", .kind = 3, .model = "Mac15,3", .name = "This Mac"}}};
    for (std::int64_t i = 0; i < 100; ++i) {
        batch.battery.push_back({.device = i % 2, .ts = 1700000000 + i, .part = 2, .level = 50, .chargeState = 0,
                                 .quality = BatteryObservationQuality::heartbeat});
        batch.events.push_back({.device = i % 3 == 0 ? SignalEvent::systemDevice : 0,
                                .ts = 1700000000 + i,
                                .signal = i % 10 == 0 ? StatsSignal::adapterModel : StatsSignal::rssiFloor,
                                .value = -69,
                                .stringValue = i % 10 == 0 ? std::optional<std::string>("A1692") : std::nullopt});
    }
    return batch;
}

void BM_EncodeBatch(benchmark::State& state) {
    const ObservationBatch value = batch();
    for (auto _ : state) benchmark::DoNotOptimize(statsPropertyListEncoder().encode(value));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(value.count()));
}
BENCHMARK(BM_EncodeBatch);

void BM_DecodeBatch(benchmark::State& state) {
    const WexFoundation::Data bytes = statsPropertyListEncoder().encode(batch());
    for (auto _ : state) benchmark::DoNotOptimize(statsPropertyListDecoder().decode<ObservationBatch>(bytes));
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_DecodeBatch);

} // namespace
