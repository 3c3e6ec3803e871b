#pragma once

// The names the statistics service and its clients share: the service's bus
// name and the identifiers of its background activities.

#include <string>

namespace WexStats {

// kShellAppBundleID() followed by ".WexStatsService".
const std::string& kDeviceStatsServiceName();
// The vendor prefix followed by ".WexStats.Maintenance".
const std::string& kDeviceStatsMaintenanceActivityID();
// The vendor prefix followed by ".WexStats.Heartbeat".
const std::string& kDeviceStatsHeartbeatActivityID();

} // namespace WexStats
