#pragma once

// The core framework's disk-log categories. Each is made once, on first use,
// under the subsystem "<vendor prefix>.WexCore" with no prefix, a 10 MB cap
// and timestamps in whole seconds. Components log through a prefixed() copy
// that names them ("[HeadsetDeviceFeed] ...").
//
//   static const auto logger = CoreDiskLog::bluetooth().prefixed("StateManager");

#include "WexFoundation/Logging/DiskLog.hpp"

#include <optional>
#include <string>

namespace WexCore {

struct CoreDiskLog {
    // "SystemState": lines are written in the helper application only; every
    // other process drops them (its filter).
    static const WexFoundation::DiskLog& systemState();
    static const WexFoundation::DiskLog& deviceAssets();            // "DeviceAssets"
    static const WexFoundation::DiskLog& bluetooth();               // "Bluetooth"
    static const WexFoundation::DiskLog& wirelessState();           // "WirelessState"
    static const WexFoundation::DiskLog& chargingCaseEnrollment();  // "ChargingCaseEnrollment"
    static const WexFoundation::DiskLog& batteryAlertsWexCore();    // "BatteryAlerts"
    static const WexFoundation::DiskLog& prefs();                   // "SyncedPreferences"
    static const WexFoundation::DiskLog& advisories();              // "Advisories"
    // "HostSwap", under the Host Swap subsystem ("<vendor prefix>.Wexlo.HostSwap").
    static const WexFoundation::DiskLog& hostSwap();

    // The system-state filter for a process that is (or is not) the helper.
    static std::optional<std::string> systemStateFilter(bool inHelper, std::string line);
};

} // namespace WexCore
