#pragma once

// The running children of this process that execute a given file, for tests
// of programs that another object of the test spawns (a client's service
// instance). Children that have ended (zombies) are not listed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace WexTesting {

std::vector<pid_t> runningChildren(const std::filesystem::path& executable);
// The running child that executes the file when there is exactly one.
std::optional<pid_t> onlyRunningChild(const std::filesystem::path& executable);

// The exit status of a child once it has ended (its code, or 128 + the
// signal that ended it), left for whoever reaps it; none when it has not
// ended within bound.
std::optional<int> endedChildStatus(pid_t child, std::chrono::milliseconds bound = std::chrono::seconds(10));

} // namespace WexTesting
