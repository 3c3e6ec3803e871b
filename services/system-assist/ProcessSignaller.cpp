/*
 * Turns the named signals into the platform's own numbers and sends them to one process, ignoring
 * the result.
 */
#include "services/system-assist/ProcessSignaller.hpp"

#include "platform/posix/ChildProcess.hpp"

#include <csignal>

namespace SystemAssist {

int signalNumber(ProcessSignal signal) {
    switch (signal) {
    case ProcessSignal::hangUp: return SIGHUP;
    case ProcessSignal::stop: return SIGSTOP;
    case ProcessSignal::resume: return SIGCONT;
    }
    // Reached only by a value outside the three enumerators.
    return SIGHUP;
}

void KillProcessSignaller::send(pid_t process, ProcessSignal signal) {
    if (process < 2) return;
    (void)platform::posix::sendSignal(process, signalNumber(signal));
}

} // namespace SystemAssist
