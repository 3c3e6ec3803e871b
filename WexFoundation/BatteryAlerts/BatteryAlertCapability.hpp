#pragma once

// What a device can raise battery alerts for, for one group of battery
// parts: a low-battery alert and a charged alert, each with the level a new
// alert starts at. An absent member means the device offers no alert of that
// kind.

#include <optional>

namespace WexFoundation {

struct BatteryAlertCapability {
    struct Alert {
        // The default alert level, a fraction from 0 to 1.
        double defaultValue = 0;
        friend bool operator==(const Alert&, const Alert&) = default;
    };

    std::optional<Alert> lowBattery;
    std::optional<Alert> charged;

    friend bool operator==(const BatteryAlertCapability&, const BatteryAlertCapability&) = default;
};

} // namespace WexFoundation
