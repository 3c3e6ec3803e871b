#pragma once

// The device registry as the battery alerts' target resolver: a known
// device's target by identifier, and a target's stored description (by the
// target's address, else by its smallest identifier). For a run of lookups
// (an export, an import), indexedForRun() answers the same from an index.

#include "WexFoundation/BatteryAlerts/BatteryAlertsMigrationTargetResolver.hpp"

#include <memory>

namespace WexFoundation {
class DeviceDescriptionsStorageManager;
}

namespace WexCore {

class RegistryBatteryAlertsTargetResolver : public WexFoundation::BatteryAlertsMigrationTargetResolver {
public:
    // Over the registry (non-null).
    explicit RegistryBatteryAlertsTargetResolver(
        std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry);

    std::optional<WexFoundation::ModernBatteryAlertConfiguration::Target> target(const std::string& deviceID) const override;
    std::optional<WexFoundation::DeviceDescription> deviceDescription(
        const WexFoundation::ModernBatteryAlertConfiguration::Target& target) const override;
    // The same answers from an index of the registry's records as they are now.
    std::shared_ptr<const WexFoundation::BatteryAlertsMigrationTargetResolver> indexedForRun() const override;

private:
    const std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry_;
};

} // namespace WexCore
