#pragma once

// How the migration of older battery-alert configurations finds stored
// devices: the device registry adopts it.

#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"

#include <optional>
#include <string>

namespace WexFoundation {

struct DeviceDescription;

class BatteryAlertsMigrationTargetResolver {
public:
    virtual ~BatteryAlertsMigrationTargetResolver() = default;

    // The battery-alert target of the record stored under the id; none when
    // there is none.
    virtual std::optional<ModernBatteryAlertConfiguration::Target> target(const std::string& id) const = 0;
    // The record stored for the target: by its address, else by one of its
    // identifiers; none when there is none.
    virtual std::optional<DeviceDescription> deviceDescription(
        const ModernBatteryAlertConfiguration::Target& target) const = 0;
};

} // namespace WexFoundation
