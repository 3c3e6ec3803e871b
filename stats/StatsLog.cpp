#include "stats/StatsLog.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexStats {

const WexFoundation::DiskLog& wexStatsLog() {
    static const WexFoundation::DiskLog log(WexBase::BuildIdentity::identifier("Wexlo.WexStats"), "WexStats");
    return log;
}

} // namespace WexStats
