#include "platform/posix/CurrentProcess.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {

pid_t currentProcessID() { return ::getpid(); }
uid_t currentUserID() { return ::getuid(); }
uid_t effectiveUserID() { return ::geteuid(); }
mode_t setFileCreationMask(mode_t mask) { return ::umask(mask); }

} // namespace platform::posix
