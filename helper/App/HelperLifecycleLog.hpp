#pragma once

// The helper's lifecycle log: subsystem WexUIConstants::subsystemName(),
// category "HelperLifecycle", a 10 MB file, whole seconds; made on first use.

#include "WexFoundation/Logging/DiskLog.hpp"

namespace WexloHelper {

const WexFoundation::DiskLog& helperLifecycleLog();

} // namespace WexloHelper
