#pragma once

// The store's in-memory charge tracking per device key and battery part,
// filled by ingest.

#include <compare>
#include <cstdint>

namespace WexStats {

struct ChargeStateKey {
    std::int64_t deviceKey = 0;
    std::int32_t part = 0;
    friend auto operator<=>(const ChargeStateKey&, const ChargeStateKey&) = default;
};

struct ChargeCycleState {
    // Whether the part was charging at its last observation.
    bool charging = false;
    // When the current charging or discharging run began (Unix seconds).
    std::int64_t startedAt = 0;
    // The level (percent) at which that run began, and its last reliable level.
    std::int32_t fromLevel = 0;
    std::int32_t lastLevel = 0;
    friend bool operator==(const ChargeCycleState&, const ChargeCycleState&) = default;
};

} // namespace WexStats
