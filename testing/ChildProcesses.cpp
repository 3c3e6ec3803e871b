#include "testing/ChildProcesses.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace WexTesting {

std::vector<pid_t> runningChildren(const std::filesystem::path& executable) {
    std::error_code error;
    const auto target = std::filesystem::canonical(executable, error);
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The command name in parentheses may hold anything: the fields follow the last ')'.
        const auto close = text.rfind(')');
        char state = 0;
        int parent = 0;
        if (close == std::string::npos || std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2 ||
            parent != getpid() || state == 'Z') {
            continue;
        }
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path() / "exe", linkError) == target) children.push_back(std::stoi(name));
    }
    return children;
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
