#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

namespace WexFoundation {

using Target = ModernBatteryAlertConfiguration::Target;

Target batteryAlertTarget(const Device& device) {
    if (const auto stored = DeviceDescriptionsStorageManager::shared()->fetch(device.id, device.address)) {
        return batteryAlertTarget(*stored);
    }
    return Target({device.id}, WCBluetoothAddress(device.address));
}

Target batteryAlertTarget(const DeviceDescription& description) {
    return batteryAlertTarget(description, DeviceDescriptionsStorageManager::shared()->allIdentifiers(description));
}

Target batteryAlertTarget(const DeviceDescription& description, std::set<std::string> allIdentifiers) {
    return Target(std::move(allIdentifiers), description.address ? WCBluetoothAddress(*description.address)
                                                                 : WCBluetoothAddress::invalid());
}

static_assert(BatteryAlertTargetRepresentable<Device>);
static_assert(BatteryAlertTargetRepresentable<DeviceDescription>);

} // namespace WexFoundation
