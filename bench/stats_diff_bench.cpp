// The device signal diff engine per report: the four steps the client runs
// for a headset whose bud level and audio state changed, and for the host
// computer with unchanged power-source values.

#include "stats/Diff/DeviceSignalDiffEngine.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace WexFoundation;
using WexStats::DeviceSignalDiffEngine;

Device headset(double leftLevel, Device::AudioState audio) {
    Device device{.source = DeviceSource::local(),
                  .kind = DeviceKind::headset,
                  .id = "A1B2C3D4-0000-4000-8000-000000000001",
                  .brand = "Dovez",
                  .marketingName = "ZorPods Pro",
                  .updatedAt = {Date{}},
                  .model = "Device1,8206",
                  .batteries = {Battery(Battery::Position::leftBud, leftLevel, false),
                                Battery(Battery::Position::rightBud, 0.75, false),
                                Battery(Battery::Position::chargingCase, 0.5, true)},
                  .chargingCase = ChargingCase(2, ChargingCase::LEDColor::green, ChargingCase::LEDStatus::on, true),
                  .audioState = audio,
                  .address = Data{},
                  .lastHostAddressLSB = Data{0x11, 0x22, 0x33},
                  .isConnectedToHost = true,
                  .currentListeningMode = ListeningMode::noiseCancellation};
    device.setInEarState({BudState::left, BudState::right});
    return device;
}

Device host() {
    PowerSourceData data;
    data.currentCapacity = 4000;
    data.maxCapacity = 4800;
    data.designCapacity = 5000;
    data.health = PowerSourceData::BatteryHealth::good;
    data.adapterInfo = PowerAdapterInfo{.watts = 96, .name = "96W", .model = "A1692"};
    Device device = headset(0.5, Device::AudioState::idle);
    device.kind = DeviceKind::host;
    device.batteries = {Battery(Battery::Position::main, 0.5, Battery::ChargeState::charging, std::nullopt,
                                Battery::HostStatistics{.powerSourceData = data})};
    return device;
}

void report(const DeviceSignalDiffEngine& engine, const std::optional<Device>& previous, const Device& current,
            bool heartbeat) {
    std::vector<WexStats::BatteryObservation> battery;
    std::vector<WexStats::SignalEvent> events;
    engine.batteryStep(previous, current, 1700000000, heartbeat, battery);
    engine.connectionStep(previous, current, 1700000000, events);
    if (current.kind == DeviceKind::headset) engine.headsetStep(previous, current, 1700000000, events);
    engine.powerStep(previous, current, 1700000000, events);
    benchmark::DoNotOptimize(battery.data());
    benchmark::DoNotOptimize(events.data());
}

void BM_DiffHeadsetReport(benchmark::State& state) {
    const DeviceSignalDiffEngine engine;
    const std::optional<Device> previous = headset(0.8, Device::AudioState::idle);
    const Device current = headset(0.79, Device::AudioState::listening);
    for (auto _ : state) report(engine, previous, current, false);
}
BENCHMARK(BM_DiffHeadsetReport);

void BM_DiffHostHeartbeat(benchmark::State& state) {
    const DeviceSignalDiffEngine engine;
    const std::optional<Device> previous = host();
    const Device current = host();
    for (auto _ : state) report(engine, previous, current, true);
}
BENCHMARK(BM_DiffHostHeartbeat);

} // namespace
