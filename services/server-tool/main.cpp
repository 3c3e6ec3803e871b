// imdrunner: the mobile-device server tool. It is installed under one program
// name per server and runs the server its program name selects, with its own
// arguments; that server's result is the exit status. Its runtime
// (ServerToolRuntime) builds what the server runs with. The events server runs
// until a termination signal or until nobody reads its output; either ends it
// through an ExitRequest, and main returns after the runtime's stop.

#include "services/server-tool/ServerToolRuntime.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Server/IMDRunnerImplementation.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"

#include "WexIMD/Source/Support/IMDDiagnostics.hpp"

#include "platform/posix/ExitRequest.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// The tool's own failure (an unknown name is the runtime's).
constexpr int kExitUnreadableServerName = 111;

// How the events server's end was asked for.
constexpr int kReaderGone = 0;
constexpr int kSignalled = 1;

// The delay between a termination signal and the exit.
constexpr auto kTerminationDelay = std::chrono::milliseconds(250);

const char* signalName(int number) {
    switch (number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

int serveEvents(const std::string& name) {
    // Blocked before the libraries start any thread: every thread inherits the mask.
    platform::posix::ExitRequest exitRequest({SIGINT, SIGTERM, SIGABRT});
    WexIMD::ServerToolRuntime runtime({.name = name});
    if (const int failed = runtime.startEvents(exitRequest.requester(kReaderGone)); failed != 0) {
        runtime.stop();
        return failed;
    }
    exitRequest.watch([signalled = exitRequest.requester(kSignalled)](int number) {
        WexIMD::IMDWriteDiagnostic(std::string("Received ") + signalName(number) + ", terminating\n");
        signalled();
    });
    const int reason = exitRequest.wait();
    runtime.stop();
    if (reason == kSignalled) std::this_thread::sleep_for(kTerminationDelay);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string name = WexIMD::IMDRunnerName();
    if (name.empty()) {
        std::fputs("FATAL: Unable to read server name\n", stderr);
        return kExitUnreadableServerName;
    }
    if (name == WexIMD::kWexIMDRunnerEvents) return serveEvents(name);

    WexIMD::ServerToolRuntime runtime({.name = name, .arguments = WexIMD::IMDArgumentsFromArgv(argc, argv)});
    const int status = runtime.run();
    runtime.stop();
    return status;
}
