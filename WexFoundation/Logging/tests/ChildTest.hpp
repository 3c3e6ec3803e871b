#pragma once

// Runs one test of this executable in a real child process (a fresh exec,
// not a fork of a process with threads), for tests that need two processes.

#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/PosixError.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// Runs the test named by `filter` with extra environment variables, while
// `parentWork` runs here; returns the child's exit status (-1 when it could
// not run or did not exit within two minutes, after which it is killed).
inline int runChildTest(const char* filter, const std::vector<std::string>& extraEnvironment,
                        const std::function<void()>& parentWork = [] {}) {
    platform::posix::SpawnOptions options;
    options.executable = "/proc/self/exe";
    options.arguments = {"child-test", std::string("--gtest_filter=") + filter};
    // The extra variables come first, so they win over inherited ones.
    options.environment = extraEnvironment;
    for (char** variable = environ; *variable; ++variable) options.environment->emplace_back(*variable);
    options.input = options.output = options.error = platform::posix::ChildStream::inherit;
    try {
        auto child = platform::posix::ChildProcess::spawn(options);
        parentWork();
        // Generous for a loaded machine; a hung child fails the test instead of hanging it.
        const auto status = child.finish({.timeLimit = std::chrono::minutes(2)}).status;
        return status.exited() ? status.value : -1;
    } catch (const platform::posix::PosixError&) {
        return -1;
    }
}
