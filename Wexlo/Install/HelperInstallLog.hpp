#pragma once

// The installation logger that the helper's registration, installer, state
// manager, legacy migration and master switch share: subsystem
// "<vendor prefix>.Wexlo.Install", category "HelperInstall" (file
// HelperInstall.log), no line prefix, lines unchanged, a 10 MB cap, whole
// seconds. Each component takes its own prefixed logger from it.

#include "WexFoundation/Logging/DiskLog.hpp"

namespace Wexlo {

struct HelperInstallLog {
    static const WexFoundation::DiskLog& helperInstall();
};

} // namespace Wexlo
