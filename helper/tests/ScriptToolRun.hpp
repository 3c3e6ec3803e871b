#pragma once

// Runs wexlo-script as a process against the bus at the address.

#include "platform/posix/ChildProcess.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace WexloHelper::Testing {

struct ToolRun {
    int status;
    std::string output;
    std::string error;
};

inline ToolRun runTool(const std::string& busAddress, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {WEXLO_SCRIPT_EXECUTABLE, "--bus", busAddress});
    // A bound for a broken run only; the tool answers at once.
    const auto result = platform::posix::ChildProcess::run({.arguments = arguments}, {.timeLimit = std::chrono::seconds(60)});
    return {result.status.exited() ? result.status.value : -1, result.output, result.error};
}

} // namespace WexloHelper::Testing
