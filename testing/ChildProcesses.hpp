#pragma once

// Processes found through /proc: the running children of this process that
// execute a given file, for tests of programs that another object of the
// test spawns (a client's service instance), and the processes that run on
// a test's private session bus. Processes that have ended (zombies) are not
// listed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace WexTesting {

// A process's state letter and parent, from /proc/<pid>/stat; none once it is gone.
struct ProcessStat {
    char state = 0;
    pid_t parent = 0;
};
std::optional<ProcessStat> processStat(pid_t process);

std::vector<pid_t> runningChildren(const std::filesystem::path& executable);
// The live processes other than this one whose session bus
// (DBUS_SESSION_BUS_ADDRESS) is `address`.
std::vector<pid_t> processesOnSessionBus(const std::string& address);
// The running child that executes the file when there is exactly one.
std::optional<pid_t> onlyRunningChild(const std::filesystem::path& executable);

// The exit status of a child once it has ended (its code, or 128 + the
// signal that ended it), left for whoever reaps it; none when it has not
// ended within bound.
std::optional<int> endedChildStatus(pid_t child, std::chrono::milliseconds bound = std::chrono::seconds(10));

} // namespace WexTesting
