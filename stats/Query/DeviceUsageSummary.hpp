#pragma once

// Usage totals of one device over a range or over all time. Durations in
// seconds. The maps keyed by a position or a listening mode are coded as
// arrays alternating key and value.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "WexBase/Data.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace WexStats {

struct DeviceUsageSummary {
    double listeningTime = 0;
    // The call and micInUse states together.
    double callTime = 0;
    // Per earbud.
    std::map<WexFoundation::Battery::Position, double> timeInEarPerPart{};
    // All-zero splits are empty.
    std::map<WexFoundation::ListeningMode, double> listeningModeSplit{};
    double connectedTime = 0;
    std::int64_t disconnectCount = 0;
    std::int64_t lidOpenCount = 0;
    std::int64_t sessionCount = 0;
    std::int64_t chargeCycleCount = 0;
    // The part with the largest total drain; absent when none drained.
    std::optional<WexFoundation::Battery::Position> fastestDrainingBattery{};
    // Three bytes, most significant first: the host the device spent most time with.
    std::optional<WexBase::Data> mostlyUsedWithDeviceLSB{};

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static DeviceUsageSummary decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const DeviceUsageSummary&, const DeviceUsageSummary&) = default;
};

} // namespace WexStats

template <>
struct std::hash<WexStats::DeviceUsageSummary> {
    std::size_t operator()(const WexStats::DeviceUsageSummary& summary) const noexcept;
};
