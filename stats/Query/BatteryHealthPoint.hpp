#pragma once

// One day of a device's battery-health history.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexBase/Date.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace WexStats {

struct BatteryHealthPoint {
    // The beginning of the day.
    WexBase::Date day{};
    std::optional<std::int64_t> maxCapacity{};
    std::optional<std::int64_t> designCapacity{};
    std::optional<std::int64_t> estimatedFullChargeMinutes{};

    // maxCapacity / designCapacity as a fraction (not clamped), when both are
    // present and the design capacity is positive.
    std::optional<double> capacityRatio() const {
        if (!maxCapacity || !designCapacity || *designCapacity <= 0) return std::nullopt;
        return static_cast<double>(*maxCapacity) / static_cast<double>(*designCapacity);
    }

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static BatteryHealthPoint decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const BatteryHealthPoint&, const BatteryHealthPoint&) = default;
};

} // namespace WexStats

template <>
struct std::hash<WexStats::BatteryHealthPoint> {
    std::size_t operator()(const WexStats::BatteryHealthPoint& point) const noexcept;
};
