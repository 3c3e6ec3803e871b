#pragma once

// The Host Swap subsystem name. Its disk log is CoreDiskLog::hostSwap():
// category "HostSwap" under this subsystem; each component logs through a
// prefixed() copy ("AcquisitionCoordinator", "NameRestoration",
// "Orphan(<address redacted>)", the operation's own prefix).

#include <string>

namespace WexCore {

// "<vendor prefix>.Wexlo.HostSwap": the system-log subsystem of Host Swap.
extern const std::string kHostSwapSubsystemName;

} // namespace WexCore
