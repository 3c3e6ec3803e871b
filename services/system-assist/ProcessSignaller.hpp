#pragma once

// Sends one of the three signals the process suppressor uses, named (the
// other system's numbers differ from Linux's: its 17 is SIGCHLD here).
//
//   KillProcessSignaller().send(pid, ProcessSignal::hangUp);   // SIGHUP

#include <sys/types.h>

namespace SystemAssist {

enum class ProcessSignal { hangUp, stop, resume };

// SIGHUP, SIGSTOP, SIGCONT.
int signalNumber(ProcessSignal signal);

class ProcessSignaller {
public:
    virtual ~ProcessSignaller() = default;
    virtual void send(pid_t process, ProcessSignal signal) = 0;
};

// kill(2) for one process. A process identifier below 2 is refused without a
// call, since kill() takes 0 and negative values as whole process groups and
// 1 is init.
class KillProcessSignaller final : public ProcessSignaller {
public:
    void send(pid_t process, ProcessSignal signal) override;
};

} // namespace SystemAssist
