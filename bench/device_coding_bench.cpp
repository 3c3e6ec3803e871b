// Device records encoded and decoded per second through JSON and binary
// property lists, beside the yardstick measured in the same run: nlohmann
// parsing the same JSON text and writing it again. The ratios in time
// (round trip / yardstick) are printed after the run.

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/Device.hpp"

#include "BenchSummary.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using WexBase::PropertyListFormat;
using WexBase::ValueJSON;
using WexBase::ValuePropertyList;

namespace {

using namespace WexFoundation;

Device headset() {
    Device device{.source = DeviceSource::nearbyHost("HOST-1"),
                  .kind = DeviceKind::headset,
                  .id = "A1B2C3D4-0000-4000-8000-000000000001",
                  .productId = 8206,
                  .brand = "Dovez",
                  .marketingName = "ZorPods Pro",
                  .updatedAt = {Date{756000000.5}},
                  .name = "My ZorPods",
                  .model = "Device1,8206",
                  .colorCode = 2,
                  .batteries = {Battery(Battery::Position::leftBud, 0.8, false),
                                Battery(Battery::Position::rightBud, 0.75, true),
                                Battery(Battery::Position::chargingCase, 0.5, true)},
                  .chargingCase = ChargingCase(2, ChargingCase::LEDColor::green, ChargingCase::LEDStatus::on, true),
                  .isPaired = true,
                  .distance = Distance::near,
                  .status = HeadsetStatus::primary | HeadsetStatus::primaryInEar,
                  .audioState = Device::AudioState::listening,
                  .address = Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
                  .lastHostAddressLSB = Data{0x11, 0x22, 0x33},
                  .smoothedRSSI = -55,
                  .rssiFloor = -90,
                  .rssiCeiling = -30,
                  .isConnectedToHost = true,
                  .currentListeningMode = ListeningMode::noiseCancellation,
                  .isBLEDevice = true};
    device.setInEarState({BudState::left, BudState::right});
    return device;
}

void BM_NlohmannParseAndDump(benchmark::State& state) {
    const std::string text = Coding::toJSON(headset());
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text).dump());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NlohmannParseAndDump);

void BM_DeviceJSONRoundTrip(benchmark::State& state) {
    const Device device = headset();
    for (auto _ : state) {
        const std::string json = Coding::toJSON(device);
        benchmark::DoNotOptimize(Coding::fromJSON<Device>(json));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceJSONRoundTrip);

void BM_DeviceBinaryPropertyListRoundTrip(benchmark::State& state) {
    const Device device = headset();
    for (auto _ : state) {
        const Data bytes = Coding::toPropertyList(device, PropertyListFormat::binary);
        benchmark::DoNotOptimize(Coding::fromPropertyList<Device>(bytes));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceBinaryPropertyListRoundTrip);

// The parts of the round trips, to see where the time goes.
void BM_DeviceToValue(benchmark::State& state) {
    const Device device = headset();
    for (auto _ : state) benchmark::DoNotOptimize(Coding::toValue(device));
}
BENCHMARK(BM_DeviceToValue);

void BM_DeviceFromValue(benchmark::State& state) {
    const Value value = ValueJSON::read(Coding::toJSON(headset()));
    for (auto _ : state) benchmark::DoNotOptimize(Coding::fromValue<Device>(value));
}
BENCHMARK(BM_DeviceFromValue);

void BM_ValueJSONWrite(benchmark::State& state) {
    const Value value = Coding::toValue(headset());
    for (auto _ : state) benchmark::DoNotOptimize(ValueJSON::write(value));
}
BENCHMARK(BM_ValueJSONWrite);

void BM_ValueJSONRead(benchmark::State& state) {
    const std::string text = Coding::toJSON(headset());
    for (auto _ : state) benchmark::DoNotOptimize(ValueJSON::read(text));
}
BENCHMARK(BM_ValueJSONRead);

void BM_ValueBinaryPropertyListWrite(benchmark::State& state) {
    const Value value = Coding::toValue(headset());
    for (auto _ : state) benchmark::DoNotOptimize(ValuePropertyList::write(value, PropertyListFormat::binary));
}
BENCHMARK(BM_ValueBinaryPropertyListWrite);

void BM_ValueBinaryPropertyListRead(benchmark::State& state) {
    const Data bytes = Coding::toPropertyList(headset(), PropertyListFormat::binary);
    for (auto _ : state) benchmark::DoNotOptimize(ValuePropertyList::read(bytes));
}
BENCHMARK(BM_ValueBinaryPropertyListRead);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    // In time: at least 0.8 (0.5) of the yardstick's rate is at most 1.25 (2) times its time.
    summary.printRatio("JSON round trip / nlohmann parse+dump, time (target <= 1.25)", "BM_NlohmannParseAndDump",
                       "BM_DeviceJSONRoundTrip");
    summary.printRatio("binary property list round trip / nlohmann parse+dump, time (target <= 2)",
                       "BM_NlohmannParseAndDump", "BM_DeviceBinaryPropertyListRoundTrip");
})
