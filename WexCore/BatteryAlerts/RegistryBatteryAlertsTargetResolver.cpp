#include "WexCore/BatteryAlerts/RegistryBatteryAlertsTargetResolver.hpp"

#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

namespace WexCore {

using WexFoundation::ModernBatteryAlertConfiguration;

RegistryBatteryAlertsTargetResolver::RegistryBatteryAlertsTargetResolver(
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry)
    : registry_(std::move(registry)) {}

std::optional<ModernBatteryAlertConfiguration::Target> RegistryBatteryAlertsTargetResolver::target(
    const std::string& deviceID) const {
    const auto description = registry_->fetch(deviceID, std::nullopt);
    if (!description) return std::nullopt;
    return WexFoundation::batteryAlertTarget(*description, registry_->allIdentifiers(*description));
}

std::optional<WexFoundation::DeviceDescription> RegistryBatteryAlertsTargetResolver::deviceDescription(
    const ModernBatteryAlertConfiguration::Target& target) const {
    if (target.address() != WexFoundation::WCBluetoothAddress::invalid()) {
        if (auto found = registry_->fetch({}, target.address().dataRepresentation())) return found;
    }
    if (target.identifiers().empty()) return std::nullopt;
    return registry_->fetch(*target.identifiers().begin(), std::nullopt);
}

} // namespace WexCore
