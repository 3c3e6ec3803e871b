#pragma once

// The running children of this process that execute a given file, for tests
// of programs that another object of the test spawns (a client's service
// instance). Children that have ended (zombies) are not listed.

#include <filesystem>
#include <sys/types.h>
#include <vector>

namespace WexTesting {

std::vector<pid_t> runningChildren(const std::filesystem::path& executable);

} // namespace WexTesting
