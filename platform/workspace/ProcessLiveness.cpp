/*
 * Answers from one kill call, so an exited but unreaped child still counts.
 */
#include "platform/workspace/ProcessLiveness.hpp"

#include <cerrno>
#include <csignal>

namespace platform::workspace {

bool isProcessAlive(pid_t process) {
    if (process <= 0) return false;
    return ::kill(process, 0) == 0 || errno == EPERM;
}

} // namespace platform::workspace
