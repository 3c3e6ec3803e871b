#pragma once

// How battery-alert code finds the devices it has configurations for: the
// target of a known device by identifier, and the stored description of a
// target's device. The device registry answers both.

#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <optional>
#include <string>

namespace WexFoundation {

class BatteryAlertsMigrationTargetResolver {
public:
    virtual ~BatteryAlertsMigrationTargetResolver() = default;

    // The battery-alert target of the known device with that identifier, or
    // none. Never fails.
    virtual std::optional<ModernBatteryAlertConfiguration::Target> target(const std::string& deviceID) const = 0;
    // The stored description of the target's device, or none. Never fails.
    virtual std::optional<DeviceDescription> deviceDescription(
        const ModernBatteryAlertConfiguration::Target& target) const = 0;
};

} // namespace WexFoundation
