#pragma once

// What imdrunner runs for one request, built from its Options and owned
// here: the server runtime of the server the program name selects (the
// name, libimobiledevice, standard output as the reply channel, and the
// time-out clock that a server run starts), then that server's run with the
// tool's arguments.
//
// GUARANTEES
// - run() returns the server's result, kExitInvalidServerName for a name
//   that no server has. Once.
// - stop() (and the destructor) stops the time-out clock, then lets the
//   server runtime go; later calls do nothing.
// - The events server ("imd_events") is not run here: it follows its own
//   termination signals and ends the process itself (IMDEventsServerMain).
//
//   WexIMD::ServerToolRuntime runtime({.name = name, .arguments = arguments});
//   const int status = runtime.run();
//   runtime.stop();

#include <memory>
#include <string>
#include <vector>

namespace WexIMD {

class IMDServerRuntime;

class ServerToolRuntime {
public:
    static constexpr int kExitInvalidServerName = 123;

    struct Options {
        // The program name the tool was started under ("imd_info" ...).
        std::string name;
        std::vector<std::string> arguments;
    };

    explicit ServerToolRuntime(Options options);
    ~ServerToolRuntime();
    ServerToolRuntime(const ServerToolRuntime&) = delete;
    ServerToolRuntime& operator=(const ServerToolRuntime&) = delete;

    int run();
    void stop();

private:
    const std::vector<std::string> arguments_;
    std::unique_ptr<IMDServerRuntime> server_;
};

} // namespace WexIMD
