#pragma once

// Anything a battery-alert configuration can be found, stored or deleted for
// names its target through a batteryAlertTarget() overload found by argument
// lookup, asking the registry it is given: live device records and stored
// descriptions here. Each call asks the registry anew.
//
//   template <BatteryAlertTargetRepresentable T> void removeAlerts(const T& owner) {
//       const auto target = batteryAlertTarget(owner, *registry); ...
//   }

#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"

#include <concepts>
#include <set>
#include <string>

namespace WexFoundation {

struct Device;
struct DeviceDescription;
class DeviceDescriptionsStorageManager;

template <class T>
concept BatteryAlertTargetRepresentable = requires(const T& value, const DeviceDescriptionsStorageManager& registry) {
    { batteryAlertTarget(value, registry) } -> std::convertible_to<ModernBatteryAlertConfiguration::Target>;
};

// The target of the registry's record of the device (found by id, else by
// address) when there is one; else the device's id alone with the address
// made from its bytes.
ModernBatteryAlertConfiguration::Target batteryAlertTarget(const Device& device,
                                                           const DeviceDescriptionsStorageManager& registry);

// The record's identifiers and alternate ids as the registry knows them
// (allIdentifiers()), with the address made from its bytes
// (WCBluetoothAddress::invalid() when it has none).
ModernBatteryAlertConfiguration::Target batteryAlertTarget(const DeviceDescription& description,
                                                           const DeviceDescriptionsStorageManager& registry);
// The same with the identifiers a given registry knows the record by.
ModernBatteryAlertConfiguration::Target batteryAlertTarget(const DeviceDescription& description,
                                                           std::set<std::string> allIdentifiers);

} // namespace WexFoundation
