#include "testing/OutputChild.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace WexTesting {

namespace {

std::vector<std::string> joinedOutput(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

} // namespace

OutputChild::OutputChild(const std::vector<std::string>& arguments) : process(spawnWithOutput(joinedOutput(arguments))) {}

OutputChild::~OutputChild() {
    if (!ended_) (void)waitForExit(process.pid, std::chrono::milliseconds(0));
    ::close(process.output);
}

bool OutputChild::awaitText(const std::string& text, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (output.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd descriptor{process.output, POLLIN, 0};
        if (::poll(&descriptor, 1, 200) <= 0) continue;
        char chunk[4096];
        const auto count = ::read(process.output, chunk, sizeof chunk);
        if (count <= 0) return output.find(text) != std::string::npos;
        output.append(chunk, static_cast<std::size_t>(count));
    }
    return true;
}

std::optional<int> OutputChild::exitStatus(std::chrono::milliseconds bound) {
    const auto status = waitForExit(process.pid, bound);
    ended_ = true;
    if (status && WIFEXITED(*status)) return WEXITSTATUS(*status);
    return std::nullopt;
}

void OutputChild::readToEnd(std::chrono::milliseconds bound) {
    // Text that never appears: reads until the pipe closes.
    (void)awaitText(std::string(1, '\0'), bound);
}

void OutputChild::readAvailable() {
    pollfd descriptor{process.output, POLLIN, 0};
    char chunk[4096];
    while (::poll(&descriptor, 1, 0) > 0) {
        const auto count = ::read(process.output, chunk, sizeof chunk);
        if (count <= 0) return;
        output.append(chunk, static_cast<std::size_t>(count));
    }
}

} // namespace WexTesting
