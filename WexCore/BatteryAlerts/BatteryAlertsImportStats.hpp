#pragma once

// What an import file holds, sorted against this computer: entries of known
// devices that already have a configuration (overridingConfigurations), of
// known devices without one (validConfigurations), each with this
// computer's description of the device, and entries of unknown devices in
// file order. Equal entries are one key of a map.

#include "WexFoundation/BatteryAlerts/ExportedBatteryAlertConfiguration.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <unordered_map>
#include <vector>

namespace WexCore {

struct BatteryAlertsImportStats {
    using Entries = std::unordered_map<WexFoundation::ExportedBatteryAlertConfiguration, WexFoundation::DeviceDescription>;

    Entries overridingConfigurations;
    Entries validConfigurations;
    std::vector<WexFoundation::ExportedBatteryAlertConfiguration> unknownDeviceConfigurations;

    bool isImportable() const { return !validConfigurations.empty() || !overridingConfigurations.empty(); }
};

} // namespace WexCore
