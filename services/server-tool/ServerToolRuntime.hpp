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
// - The events server ("imd_events") runs until its owner stops it:
//   startEvents() subscribes and watches standard output (readerGone when
//   nobody reads any more); stop() ends the subscription and the watch
//   first.
//
//   WexIMD::ServerToolRuntime runtime({.name = name, .arguments = arguments});
//   const int status = runtime.run();
//   runtime.stop();

#include "platform/dispatch/ProcessThreads.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WexIMD {

class IMDEventsServer;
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
    // The events server: 0 once it serves, else the exit status of its error reply.
    int startEvents(std::function<void()> readerGone);
    void stop();

private:
    // Made first, stopped last: the threads the server shares.
    platform::dispatch::ProcessThreads threads_;
    const std::vector<std::string> arguments_;
    std::unique_ptr<IMDServerRuntime> server_;
    std::unique_ptr<IMDEventsServer> events_;
};

} // namespace WexIMD
