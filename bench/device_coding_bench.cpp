// Device records encoded and decoded per second through JSON and binary
// property lists.

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <benchmark/benchmark.h>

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

} // namespace
