#pragma once

// Who this process is: its id and its user's ids. These calls cannot fail.

#include <sys/types.h>

namespace platform::posix {

// getpid(2).
pid_t currentProcessID();
// The real user (getuid(2)): who started the process.
uid_t currentUserID();
// The effective user (geteuid(2)): whose rights the process has; files it
// makes belong to this user.
uid_t effectiveUserID();

} // namespace platform::posix
