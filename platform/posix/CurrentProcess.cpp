#include "platform/posix/CurrentProcess.hpp"

#include "platform/posix/PosixError.hpp"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {

pid_t currentProcessID() { return ::getpid(); }
pid_t parentProcessID() { return ::getppid(); }
uid_t currentUserID() { return ::getuid(); }
uid_t effectiveUserID() { return ::geteuid(); }
mode_t setFileCreationMask(mode_t mask) { return ::umask(mask); }

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) throw PosixError("Could not set " + name, errno);
}

void removeEnvironmentVariable(const std::string& name) {
    if (::unsetenv(name.c_str()) != 0) throw PosixError("Could not remove " + name, errno);
}

void setCPUTimeLimit(std::uint64_t softSeconds, std::uint64_t hardSeconds) {
    const rlimit limit{static_cast<rlim_t>(softSeconds), static_cast<rlim_t>(hardSeconds)};
    if (::setrlimit(RLIMIT_CPU, &limit) != 0) throw PosixError("Could not limit the CPU time", errno);
}

std::filesystem::path currentProgramPath() {
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return {};
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
}

void replaceProgram(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
    std::vector<char*> vector;
    vector.reserve(arguments.size() + 1);
    for (const auto& argument : arguments) vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    ::execv(executable.c_str(), vector.data());
    throw PosixError("Could not run " + executable.string(), errno);
}

} // namespace platform::posix
