#pragma once

// The statistics framework's one disk logger: subsystem "<vendor
// prefix>.Wexlo.WexStats", category "WexStats". Components log through a
// prefixed copy made once ("StatsStore", ...).

#include "WexFoundation/Logging/DiskLog.hpp"

namespace WexStats {

const WexFoundation::DiskLog& wexStatsLog();

} // namespace WexStats
