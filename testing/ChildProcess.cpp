#include "testing/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace WexTesting {

SpawnedChild spawnWithOutput(const std::vector<std::string>& arguments, bool ownProcessGroup) {
    int descriptors[2];
    if (arguments.empty() || pipe2(descriptors, O_CLOEXEC) != 0) return {};
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (ownProcessGroup) setpgid(0, 0);
        dup2(descriptors[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(descriptors[1]);
    if (child < 0) {
        close(descriptors[0]);
        return {};
    }
    // Set from both sides so that the group exists before either goes on.
    if (ownProcessGroup) setpgid(child, child);
    return {child, descriptors[0]};
}

std::optional<std::string> readOutput(int fd, std::chrono::milliseconds bound, bool firstLineOnly) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd descriptor{fd, POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[512];
        const auto count = read(fd, buffer, sizeof buffer);
        if (count <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(count));
        if (firstLineOnly && text.find('\n') != std::string::npos) return text.substr(0, text.find('\n'));
    }
}

} // namespace WexTesting
