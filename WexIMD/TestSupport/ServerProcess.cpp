#include "WexIMD/TestSupport/ServerProcess.hpp"

#include <fstream>
#include <thread>

namespace WexIMD::Testing {

namespace {

platform::posix::SpawnOptions optionsFor(const std::string& path, const std::vector<std::string>& arguments,
                                         const std::map<std::string, std::string>& environment) {
    platform::posix::SpawnOptions options;
    options.executable = path;
    options.arguments = arguments;
    options.environment = platform::posix::ChildProcess::environmentWith(environment);
    return options;
}

} // namespace

ServerProcess::ServerProcess(const std::string& path, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment)
    : child_(platform::posix::ChildProcess::spawn(optionsFor(path, arguments, environment))) {}

ServerProcess::~ServerProcess() = default;

ServerProcessResult ServerProcess::run(const std::string& path, const std::vector<std::string>& arguments,
                                       const std::map<std::string, std::string>& environment,
                                       std::chrono::milliseconds timeout) {
    ServerProcess process(path, arguments, environment);
    return process.wait(timeout);
}

std::optional<std::string> ServerProcess::readLine(std::chrono::milliseconds timeout) {
    return child_.readLine(timeout);
}

void ServerProcess::sendSignal(int signal) { child_.signal(signal); }

void ServerProcess::closeStandardOutput() { child_.output().reset(); }

bool ServerProcess::waitUntilBlocking(int signal, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string path = "/proc/" + std::to_string(child_.pid()) + "/status";
    const unsigned long long bit = 1ull << (signal - 1);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status(path);
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

ServerProcessResult ServerProcess::wait(std::chrono::milliseconds timeout) {
    platform::posix::RunLimits limits;
    limits.timeLimit = timeout; // then SIGKILL at once
    auto outcome = child_.finish(limits);
    ServerProcessResult result;
    result.timedOut = outcome.timedOut;
    if (outcome.status.exited() && !outcome.timedOut) result.exitStatus = outcome.status.value;
    if (outcome.status.signalled()) result.signal = outcome.status.value;
    result.standardOutput = std::move(outcome.output);
    result.standardError = std::move(outcome.error);
    return result;
}

} // namespace WexIMD::Testing
