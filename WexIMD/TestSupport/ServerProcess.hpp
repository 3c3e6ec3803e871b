#pragma once

// Runs a server program as a real child process with pipes on its standard
// output and standard error. Every wait is bounded: a child that outlives its
// deadline is killed (by its own process id) and reported as timed out.
//
//   auto result = ServerProcess::run(directory + "/imd_battery", {"imd_battery", udid}, env, 5s);
//   EXPECT_EQ(result.exitStatus, 0);

#include "platform/posix/ChildProcess.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace WexIMD::Testing {

struct ServerProcessResult {
    // The exit status, or -1 when the child ended by a signal or timed out.
    int exitStatus = -1;
    int signal = 0;
    bool timedOut = false;
    std::string standardOutput;
    std::string standardError;
};

class ServerProcess {
public:
    // Starts path with arguments (arguments[0] is the program name the child
    // sees) and the current environment with the given variables replaced.
    ServerProcess(const std::string& path, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment);
    // Kills the child when it still runs.
    ~ServerProcess();

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    static ServerProcessResult run(const std::string& path, const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& environment,
                                   std::chrono::milliseconds timeout);

    // The next line of standard output (without its newline), or nullopt when
    // none arrives in time or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    void sendSignal(int signal);

    // Closes the reading end of the child's standard output, as a reader
    // that goes away would.
    void closeStandardOutput();

    // Waits until the child's main thread blocks signal (it then reads it
    // itself rather than dying of it); false when that does not happen in time.
    bool waitUntilBlocking(int signal, std::chrono::milliseconds timeout);

    // Waits for the child to end and collects the rest of its output.
    ServerProcessResult wait(std::chrono::milliseconds timeout);

private:
    platform::posix::ChildProcess child_;
};

} // namespace WexIMD::Testing
