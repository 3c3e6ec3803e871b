#pragma once

// One sample of one battery of one device. Keyed form: "device", "ts",
// "part", "level", "chargeState", "quality", all required integers; the four
// 32-bit fields fail to decode outside the signed 32-bit range.

#include "stats/Records/BatteryObservationQuality.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace WexStats {

struct BatteryObservation {
    // Index of the device's record in the batch's devices (0-based).
    std::int64_t device = 0;
    // Statistics timestamp (Unix seconds).
    std::int64_t ts = 0;
    // Raw value of Battery::Position: 0 main, 1 chargingCase, 2 leftBud, 3 rightBud.
    std::int32_t part = 0;
    // Whole percent, 0 to 100.
    std::int32_t level = 0;
    // Raw value of Battery::ChargeState: 0 discharging, 1 charging, 2 powerAdapter, 3 smartChargingEngaged.
    std::int32_t chargeState = 0;
    BatteryObservationQuality quality{};

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static BatteryObservation decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const BatteryObservation&, const BatteryObservation&) = default;
};

} // namespace WexStats

template <>
struct std::hash<WexStats::BatteryObservation> {
    std::size_t operator()(const WexStats::BatteryObservation& observation) const noexcept;
};
