#pragma once

// Which battery alerts a device kind, model or part supports, and the level
// a new alert of each kind starts with. Keyed form: "lowBattery" and
// "charged", each written only when present, each an alert record with the
// required "defaultValue" (a fraction from 0 to 1).
//
// A level that is not a finite number fails decoding (FiniteDouble), so a
// capability read from a downloaded map always equals itself.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/FiniteDouble.hpp"

#include <cstddef>
#include <functional>
#include <optional>

namespace WexFoundation {

struct BatteryAlertCapability {
    struct Alert {
        FiniteDouble defaultValue;

        void encode(Coding::KeyedEncoder& encoder) const;
        static Alert decode(Coding::KeyedDecoder& decoder);

        friend bool operator==(const Alert&, const Alert&) = default;
    };

    std::optional<Alert> lowBattery{};
    std::optional<Alert> charged{};

    void encode(Coding::KeyedEncoder& encoder) const;
    static BatteryAlertCapability decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const BatteryAlertCapability&, const BatteryAlertCapability&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::BatteryAlertCapability::Alert> {
    std::size_t operator()(const WexFoundation::BatteryAlertCapability::Alert& alert) const noexcept {
        return std::hash<WexFoundation::FiniteDouble>{}(alert.defaultValue);
    }
};

template <>
struct std::hash<WexFoundation::BatteryAlertCapability> {
    std::size_t operator()(const WexFoundation::BatteryAlertCapability& capability) const noexcept;
};
