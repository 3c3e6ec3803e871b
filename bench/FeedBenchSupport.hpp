#pragma once

// What the feed benches share: the headset whose battery each iteration
// changes, the feed event published for a headset feed's event (as the
// feeds host does), and the latency counters.

#include "WexCore/Feeds/DeviceFeedEvent.hpp"
#include "WexCore/Feeds/HeadsetDeviceFeed.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace FeedBench {

// A paired ZorPods Pro headset, as the LE scanner reports one.
inline WexFoundation::Device benchHeadset() {
    return WexFoundation::Device{.source = WexFoundation::DeviceSource::local(),
                                 .kind = WexFoundation::DeviceKind::headset,
                                 .id = "0000BE0C-0000-4000-8000-000000000000", .productId = 0x200E,
                                 .marketingName = "ZorPods Pro", .name = "Bench Headset",
                                 .model = "Device1,8206", .isPaired = true,
                                 .address = WexBase::Data{0x10, 0x20, 0x30, 0x40, 0x50, 0x60},
                                 .isBLEDevice = true};
}

// The headset with battery levels that tell the iteration: each report changes it.
inline WexFoundation::Device batteryHeadset(std::size_t iteration) {
    using WexFoundation::Battery;
    const double level = static_cast<double>(iteration % 90 + 5) / 100.0;
    auto device = benchHeadset();
    device.batteries = {Battery(Battery::Position::leftBud, level, false),
                        Battery(Battery::Position::rightBud, level, false),
                        Battery(Battery::Position::chargingCase, level, true)};
    return device;
}

// The feed event published for a headset feed's event.
inline WexCore::DeviceFeedEvent relayedChange(const WexCore::HeadsetDeviceFeed::DeviceEvent& event) {
    return WexCore::DeviceFeedEvent::from(WexCore::DeviceFeedKind::headset, event);
}

// p50_us and p99_us from latencies in seconds (sorted here), and the items processed.
inline void setLatencyCounters(benchmark::State& state, std::vector<double>& latencies) {
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2] * 1e6;
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] * 1e6;
    state.SetItemsProcessed(static_cast<std::int64_t>(latencies.size()));
}

} // namespace FeedBench
