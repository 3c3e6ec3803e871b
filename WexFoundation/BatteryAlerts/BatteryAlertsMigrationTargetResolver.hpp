#pragma once

// How the migration of older battery-alert configurations finds stored
// devices: the device registry adopts it.

#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"

#include <memory>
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
    // A resolver for a run of lookups (an export, an import) that answers as
    // this one does now, from an index built once; none when this one has
    // nothing to index (it then serves the run itself).
    virtual std::shared_ptr<const BatteryAlertsMigrationTargetResolver> indexedForRun() const { return nullptr; }
};

} // namespace WexFoundation
