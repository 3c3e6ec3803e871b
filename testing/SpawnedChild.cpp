#include "testing/SpawnedChild.hpp"

#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/PosixError.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace WexTesting {

SpawnedChild spawnWithOutput(const std::vector<std::string>& arguments, bool ownProcessGroup) {
    platform::posix::SpawnOptions options;
    options.arguments = arguments;
    options.input = platform::posix::ChildStream::inherit;
    options.error = platform::posix::ChildStream::inherit;
    options.ownProcessGroup = ownProcessGroup;
    options.endsWithParent = true;
    try {
        auto child = platform::posix::ChildProcess::spawn(options);
        const int output = child.output().release();
        return {child.release(), output};
    } catch (const platform::posix::PosixError&) {
        return {};
    }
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

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        int status = 0;
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        if (reaped == pid) return status;
        if (reaped < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

ChildOutcome runUntilOutputCloses(const std::vector<std::string>& arguments, std::chrono::milliseconds bound) {
    const auto child = spawnWithOutput(arguments);
    if (child.pid < 0) return {};
    ChildOutcome outcome{readOutput(child.output, bound), {}};
    close(child.output);
    std::error_code error;
    outcome.executable = std::filesystem::read_symlink("/proc/" + std::to_string(child.pid) + "/exe", error);
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    return outcome;
}

TestChildRun runTestInChild(const std::string& test, std::chrono::milliseconds bound) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto child = spawnWithOutput({self, "--gtest_filter=" + test});
    if (child.pid < 0) return {};
    // Read while it runs: a child writing to a closed pipe would end on SIGPIPE.
    auto output = readOutput(child.output, bound);
    close(child.output);
    return {waitForExit(child.pid, bound), output.value_or("")};
}

std::optional<TestChildRun> runOnXvfb(const std::string& program, std::chrono::milliseconds bound) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return std::nullopt;
    // The server prints the display it chose: choosing one first (as
    // xvfb-run -a does) races other tests starting a server.
    const auto server = spawnWithOutput({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x800x24", "-nolisten", "tcp"},
                                        /*ownProcessGroup=*/true);
    if (server.pid < 0) return std::nullopt;
    const auto display = readOutput(server.output, std::chrono::seconds(30), /*firstLineOnly=*/true);
    close(server.output);
    std::optional<TestChildRun> run;
    if (display && !display->empty()) {
        const auto child = spawnWithOutput({"/usr/bin/env", "-u", "QT_QUICK_BACKEND", "QT_QPA_PLATFORM=xcb", "DISPLAY=:" + *display,
                                            "LIBGL_ALWAYS_SOFTWARE=1", "ASAN_OPTIONS=detect_leaks=0", program},
                                           /*ownProcessGroup=*/true);
        if (child.pid >= 0) {
            auto output = readOutput(child.output, bound);
            close(child.output);
            run = TestChildRun{waitForExit(child.pid, std::chrono::seconds(10)), output.value_or("")};
        }
    }
    kill(server.pid, SIGTERM);
    (void)waitForExit(server.pid, std::chrono::seconds(10));
    return run;
}

} // namespace WexTesting
