#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

namespace WexFoundation {

using Target = ModernBatteryAlertConfiguration::Target;

Target batteryAlertTarget(const Device& device, const DeviceDescriptionsStorageManager& registry) {
    if (const auto stored = registry.fetch(device.id, device.address)) return batteryAlertTarget(*stored, registry);
    return Target({device.id}, WCBluetoothAddress(device.address));
}

Target batteryAlertTarget(const DeviceDescription& description, const DeviceDescriptionsStorageManager& registry) {
    return batteryAlertTarget(description, registry.allIdentifiers(description));
}

Target batteryAlertTarget(const DeviceDescription& description, std::set<std::string> allIdentifiers) {
    return Target(std::move(allIdentifiers), description.address ? WCBluetoothAddress(*description.address)
                                                                 : WCBluetoothAddress::invalid());
}

static_assert(BatteryAlertTargetRepresentable<Device>);
static_assert(BatteryAlertTargetRepresentable<DeviceDescription>);

} // namespace WexFoundation
