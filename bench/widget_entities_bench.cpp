// The widget device query and the provider's icon cache against yardsticks
// measured in the same run:
// - entities(for:) over 50 devices, cold (every icon rendered) and warm
//   (every icon cached), against the bare device fetch plus one
//   std::unordered_map look-up of each device's selector;
// - iconAssetData() rendering one icon, against a bare QImage::scaled plus
//   PNG encoding of the same picture; and a cached call.
// Target: the warm query within 2x its yardstick.

#include "BenchSummary.hpp"

#include "WexloWidgetKitExtension/Entities/WidgetDeviceEntityQuery.hpp"
#include "WexloWidgetKitExtension/Service/DefaultAppIntentsServiceProvider.hpp"
#include "platform/ui/BitmapConversion.hpp"

#include <QBuffer>

#include <unordered_map>

using namespace WexloWidgetKitExtension;

namespace {

constexpr int kDevices = 50;

WexUI::DeviceTree fiftyDevices() {
    WexUI::DeviceTree tree;
    for (int index = 0; index < kDevices; ++index) {
        WexFoundation::Device device;
        device.id = "device-" + std::to_string(index);
        device.kind = static_cast<WexFoundation::DeviceKind>(index % 5);
        device.model = "Model" + std::to_string(index);
        device.name = "Device " + std::to_string(index);
        tree.devices.push_back({WexCore::DeviceFeedKind::headset, device});
    }
    return tree;
}

// The real provider with the helper's device list replaced by a fixed one,
// so the measured work is the query's and the icon cache's own.
class FixedListProvider : public DefaultAppIntentsServiceProvider {
public:
    FixedListProvider() : DefaultAppIntentsServiceProvider({.isHelperAppEnabled = [] { return true; }}) {}
    WexUI::DeviceTree fetchDeviceTree() override { return tree; }
    WexUI::DeviceTree tree = fiftyDevices();
};

std::vector<std::string> everyIdentifier() {
    std::vector<std::string> identifiers;
    for (int index = 0; index < kDevices; ++index) identifiers.push_back("device-" + std::to_string(index));
    return identifiers;
}

void BM_EntitiesCold(benchmark::State& state) {
    const auto identifiers = everyIdentifier();
    for (auto _ : state) {
        state.PauseTiming();
        {
            // A fresh provider: every icon is rendered again.
            auto provider = std::make_shared<FixedListProvider>();
            auto scope = AppIntentsServiceConsumer::installedProvider().install(provider);
            state.ResumeTiming();
            benchmark::DoNotOptimize(WidgetDeviceEntityQuery().entities(identifiers));
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EntitiesCold)->Unit(benchmark::kMicrosecond);

void BM_EntitiesWarm(benchmark::State& state) {
    const auto identifiers = everyIdentifier();
    auto provider = std::make_shared<FixedListProvider>();
    auto scope = AppIntentsServiceConsumer::installedProvider().install(provider);
    (void)WidgetDeviceEntityQuery().entities(identifiers);
    for (auto _ : state) benchmark::DoNotOptimize(WidgetDeviceEntityQuery().entities(identifiers));
}
BENCHMARK(BM_EntitiesWarm)->Unit(benchmark::kMicrosecond);

// Yardstick: the same fetch and a map look-up of each device's icon.
void BM_FetchAndLookups(benchmark::State& state) {
    FixedListProvider provider;
    std::unordered_map<WexUI::DeviceAssetSelector, WexBase::Data> cache;
    for (const auto& device : WexUI::BatteriesWidgetDevice::fetchAll(provider.tree)) cache[device.iconAssetSelector()] = {1, 2, 3};
    for (auto _ : state) {
        std::size_t found = 0;
        for (const auto& device : WexUI::BatteriesWidgetDevice::fetchAll(provider.fetchDeviceTree())) {
            found += cache.find(device.iconAssetSelector()) != cache.end();
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FetchAndLookups)->Unit(benchmark::kMicrosecond);

// Part of the query's own work: each entity carries its selector's bytes.
void BM_SelectorBytes(benchmark::State& state) {
    const auto devices = WexUI::BatteriesWidgetDevice::fetchAll(fiftyDevices());
    for (auto _ : state) {
        for (const auto& device : devices) benchmark::DoNotOptimize(device.iconAssetSelector().data());
    }
}
BENCHMARK(BM_SelectorBytes)->Unit(benchmark::kMicrosecond);

struct Glyph : WexUI::DeviceIconContainer {
    WexUI::DeviceAssetSelector iconAssetSelector() const override { return selector; }
    WexUI::DeviceAssetSelector selector;
};

void BM_IconAssetDataRender(benchmark::State& state) {
    FixedListProvider provider;
    Glyph glyph;
    std::int64_t colour = 0;
    for (auto _ : state) {
        // A new selector each time: a miss that renders.
        glyph.selector.colorCode = ++colour;
        benchmark::DoNotOptimize(provider.iconAssetData(glyph));
    }
}
BENCHMARK(BM_IconAssetDataRender)->Unit(benchmark::kMicrosecond);

void BM_IconAssetDataCached(benchmark::State& state) {
    FixedListProvider provider;
    Glyph glyph;
    (void)provider.iconAssetData(glyph);
    for (auto _ : state) benchmark::DoNotOptimize(provider.iconAssetData(glyph));
}
BENCHMARK(BM_IconAssetDataCached);

// Yardstick: the same picture scaled and encoded by Qt directly.
void BM_BareScaleAndEncode(benchmark::State& state) {
    const QImage picture = platform::ui::toImage(WexUI::DeviceIconContainer::glyph(WexFoundation::DeviceKind::headset));
    for (auto _ : state) {
        const QImage scaled = picture.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        scaled.save(&buffer, "PNG");
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(BM_BareScaleAndEncode)->Unit(benchmark::kMicrosecond);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("entities warm / fetch + look-ups (target <= 2)", "BM_FetchAndLookups", "BM_EntitiesWarm");
    summary.printRatio("entities cold / fetch + look-ups", "BM_FetchAndLookups", "BM_EntitiesCold");
    summary.printRatio("selector bytes of 50 devices / fetch + look-ups", "BM_FetchAndLookups", "BM_SelectorBytes");
    summary.printRatio("iconAssetData render / bare scale + PNG", "BM_BareScaleAndEncode", "BM_IconAssetDataRender");
})
