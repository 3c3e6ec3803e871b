#include "platform/posix/CurrentProcess.hpp"

#include <unistd.h>

namespace platform::posix {

pid_t currentProcessID() { return ::getpid(); }
uid_t currentUserID() { return ::getuid(); }
uid_t effectiveUserID() { return ::geteuid(); }

} // namespace platform::posix
