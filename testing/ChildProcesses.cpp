#include "testing/ChildProcesses.hpp"

#include "platform/posix/TextFile.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace WexTesting {

namespace {

// The processes listed in /proc whose id passes `wanted`.
template <typename Wanted> std::vector<pid_t> processesWhere(Wanted wanted) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t process = std::stoi(name);
        if (wanted(process, entry.path())) found.push_back(process);
    }
    return found;
}

// Empty once the process has gone, even between opening and reading.
std::string fileText(const std::filesystem::path& path) { return platform::posix::readTextFile(path).value_or(""); }

} // namespace

std::optional<ProcessStat> processStat(pid_t process) {
    const auto text = fileText("/proc/" + std::to_string(process) + "/stat");
    // The command name in parentheses may hold anything: the fields follow the last ')'.
    const auto close = text.rfind(')');
    ProcessStat stat;
    int parent = 0;
    if (close == std::string::npos || std::sscanf(text.c_str() + close + 1, " %c %d", &stat.state, &parent) != 2) {
        return std::nullopt;
    }
    stat.parent = parent;
    return stat;
}

std::vector<pid_t> runningChildren(const std::filesystem::path& executable) {
    std::error_code error;
    const auto target = std::filesystem::canonical(executable, error);
    return processesWhere([&](pid_t process, const std::filesystem::path& folder) {
        const auto stat = processStat(process);
        if (!stat || stat->parent != getpid() || stat->state == 'Z') return false;
        std::error_code linkError;
        return std::filesystem::read_symlink(folder / "exe", linkError) == target;
    });
}

std::vector<pid_t> processesOnSessionBus(const std::string& address) {
    // Entries of environ end with a NUL; the first has none before it.
    const std::string wanted = std::string(1, '\0') + "DBUS_SESSION_BUS_ADDRESS=" + address + '\0';
    return processesWhere([&](pid_t process, const std::filesystem::path& folder) {
        const auto stat = processStat(process);
        if (process == getpid() || !stat || stat->state == 'Z') return false;
        return ('\0' + fileText(folder / "environ")).find(wanted) != std::string::npos;
    });
}

std::optional<pid_t> onlyRunningChild(const std::filesystem::path& executable) {
    const auto children = runningChildren(executable);
    if (children.size() != 1) return std::nullopt;
    return children.front();
}

std::optional<int> endedChildStatus(pid_t child, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        siginfo_t info{};
        // WNOWAIT: the child stays a zombie for its own reaper.
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
            return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace WexTesting
