#include "stats/Service/StatsServiceNames.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexBase/BuildIdentity.hpp"

namespace WexStats {

const std::string& kDeviceStatsServiceName() {
    static const std::string name = WexFoundation::kShellAppBundleID() + ".WexStatsService";
    return name;
}

const std::string& kDeviceStatsMaintenanceActivityID() {
    static const std::string identifier = WexBase::BuildIdentity::vendorPrefix() + ".WexStats.Maintenance";
    return identifier;
}

const std::string& kDeviceStatsHeartbeatActivityID() {
    static const std::string identifier = WexBase::BuildIdentity::vendorPrefix() + ".WexStats.Heartbeat";
    return identifier;
}

} // namespace WexStats
