#pragma once

// The running process's name as the system reports it: the kernel's command
// name (/proc/self/comm, at most 15 bytes, which a process may change), read
// on every call; the executable's file name when that cannot be read.

#include <string>

namespace platform::host {

std::string currentProcessName();

} // namespace platform::host
