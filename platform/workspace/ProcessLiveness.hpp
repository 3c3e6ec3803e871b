#pragma once

// Whether a process runs: signal 0 reaches it, or is refused only for lack
// of permission. Never true for an identifier of 0 or below, which would
// address process groups (kill(0) and kill(-1)) rather than one process.

#include <sys/types.h>

namespace platform::workspace {

bool isProcessAlive(pid_t process);

} // namespace platform::workspace
