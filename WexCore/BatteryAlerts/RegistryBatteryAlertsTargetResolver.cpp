#include "WexCore/BatteryAlerts/RegistryBatteryAlertsTargetResolver.hpp"

#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

namespace WexCore {

using WexFoundation::ModernBatteryAlertConfiguration;

std::optional<ModernBatteryAlertConfiguration::Target> RegistryBatteryAlertsTargetResolver::target(
    const std::string& deviceID) const {
    const auto description = WexFoundation::DeviceDescriptionsStorageManager::shared()->fetch(deviceID, std::nullopt);
    if (!description) return std::nullopt;
    return batteryAlertTarget(*description);
}

std::optional<WexFoundation::DeviceDescription> RegistryBatteryAlertsTargetResolver::deviceDescription(
    const ModernBatteryAlertConfiguration::Target& target) const {
    const auto registry = WexFoundation::DeviceDescriptionsStorageManager::shared();
    if (target.address() != WexFoundation::WCBluetoothAddress::invalid()) {
        if (auto found = registry->fetch({}, target.address().dataRepresentation())) return found;
    }
    if (target.identifiers().empty()) return std::nullopt;
    return registry->fetch(*target.identifiers().begin(), std::nullopt);
}

} // namespace WexCore
