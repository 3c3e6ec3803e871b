#pragma once

// Who this process is (its id, its user's ids) and what it may change about
// itself: the mask its new files get, its environment, its CPU time limit,
// its program.

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::posix {

// getpid(2).
pid_t currentProcessID();
// getppid(2): the process that started this one (or took it over).
pid_t parentProcessID();
// The real user (getuid(2)): who started the process.
uid_t currentUserID();
// The effective user (geteuid(2)): whose rights the process has; files it
// makes belong to this user.
uid_t effectiveUserID();

// umask(2): the permission bits that new files and folders of the whole
// process leave out; the mask in place before.
mode_t setFileCreationMask(mode_t mask);

// Sets (replacing) or removes a variable of this process's environment, for
// itself and the children it starts later. Not safe while another thread
// reads the environment: call it before there are any. Throws PosixError
// for a name that is empty or holds "=".
void setEnvironmentVariable(const std::string& name, const std::string& value);
void removeEnvironmentVariable(const std::string& name);

// RLIMIT_CPU: at soft seconds of CPU time the process is sent SIGXCPU (and
// each second after), at hard it is killed. Throws PosixError (a soft limit
// above the hard one, a hard limit raised without the right to).
void setCPUTimeLimit(std::uint64_t softSeconds, std::uint64_t hardSeconds);

// The path this process's program was started from (/proc/self/exe),
// without the " (deleted)" mark the kernel adds once that file was removed
// or replaced; empty when it cannot be read.
std::filesystem::path currentProgramPath();

// Runs the executable in place of this process's program (execv: the same
// process id, the environment as it now is, descriptors without
// close-on-exec kept). Returns only by throwing PosixError.
[[noreturn]] void replaceProgram(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

} // namespace platform::posix
