#include "stats/Service/StatsServiceNames.hpp"

#include "WexFoundation/XPC/XPCServiceNames.hpp"
#include "WexBase/BuildIdentity.hpp"

namespace WexStats {

const std::string& kDeviceStatsServiceName() { return WexFoundation::kDeviceStatsServiceName(); }

const std::string& kDeviceStatsMaintenanceActivityID() {
    static const std::string identifier = WexBase::BuildIdentity::vendorPrefix() + ".WexStats.Maintenance";
    return identifier;
}

const std::string& kDeviceStatsHeartbeatActivityID() {
    static const std::string identifier = WexBase::BuildIdentity::vendorPrefix() + ".WexStats.Heartbeat";
    return identifier;
}

} // namespace WexStats
