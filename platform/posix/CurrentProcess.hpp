#pragma once

// Who this process is (its id, its user's ids) and the mask its new files
// get. These calls cannot fail.

#include <sys/types.h>

namespace platform::posix {

// getpid(2).
pid_t currentProcessID();
// The real user (getuid(2)): who started the process.
uid_t currentUserID();
// The effective user (geteuid(2)): whose rights the process has; files it
// makes belong to this user.
uid_t effectiveUserID();

// umask(2): the permission bits that new files and folders of the whole
// process leave out; the mask in place before.
mode_t setFileCreationMask(mode_t mask);

} // namespace platform::posix
