// Device knowledge manager: a cached headsetProperties(productID) from 1 and 8
// threads (one locked read of the cache and a copy of the record), and
// industrial-design misses of mobile and Mac models, which walk a table of
// about 1,000 entries each time (misses are never cached).

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace WexFoundation;

constexpr int kEntries = 1000;

std::shared_ptr<InMemoryDeviceKnowledgeManager> benchManager() {
    static const auto manager = [] {
        DeviceCharacteristicsMap map;
        std::vector<MacDeviceIDMap> macs;
        for (int i = 0; i < kEntries; ++i) {
            HeadsetProperties headset{.marketingName = "Headset " + std::to_string(i), .hasChargingCase = i % 2 == 0};
            headset.productID = 8000 + i;
            map.headsets.emplace("Device1," + std::to_string(8000 + i), headset);
            const auto type = i % 4 == 0 ? MapType::prefix : MapType::model;
            map.mobileDeviceIdV2.push_back({type, "D" + std::to_string(i) + ",J" + std::to_string(i), "Design" + std::to_string(i)});
            macs.push_back({type, "Mac" + std::to_string(i) + ",1", "Mac" + std::to_string(i)});
        }
        map.macDeviceIdV2 = std::move(macs);
        return std::make_shared<InMemoryDeviceKnowledgeManager>(std::move(map), [](auto, const auto&) {});
    }();
    return manager;
}

void BM_CachedHeadsetProperties(benchmark::State& state) {
    const auto manager = benchManager();
    (void)manager->headsetProperties(8999); // the last record: the first lookup walks every one
    for (auto _ : state) benchmark::DoNotOptimize(manager->headsetProperties(8999));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedHeadsetProperties)->Threads(1)->Threads(8)->UseRealTime();

void BM_MobileDesignMiss(benchmark::State& state) {
    const auto manager = benchManager();
    for (auto _ : state) benchmark::DoNotOptimize(manager->mobileDeviceIndustrialDesign("Q77AP"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MobileDesignMiss);

void BM_MacDesignMiss(benchmark::State& state) {
    const auto manager = benchManager();
    for (auto _ : state) benchmark::DoNotOptimize(manager->macDeviceIndustrialDesign("iMac99,9"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MacDesignMiss);

} // namespace
