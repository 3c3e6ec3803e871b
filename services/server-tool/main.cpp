// imdrunner: the mobile-device server tool. It is installed under one program
// name per server and runs the server its program name selects, with its own
// arguments; that server's result is the exit status. Its runtime
// (ServerToolRuntime) builds what the server runs with; the events server
// follows its own termination signals and ends the process itself.

#include "services/server-tool/ServerToolRuntime.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Server/IMDRunnerImplementation.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"

#include <cstdio>
#include <string>

namespace {

// The tool's own failure (an unknown name is the runtime's).
constexpr int kExitUnreadableServerName = 111;

} // namespace

int main(int argc, char** argv) {
    const std::string name = WexIMD::IMDRunnerName();
    if (name.empty()) {
        std::fputs("FATAL: Unable to read server name\n", stderr);
        return kExitUnreadableServerName;
    }
    if (name == WexIMD::kWexIMDRunnerEvents) WexIMD::IMDEventsServerMain(argc, argv);

    WexIMD::ServerToolRuntime runtime({.name = name, .arguments = WexIMD::IMDArgumentsFromArgv(argc, argv)});
    const int status = runtime.run();
    runtime.stop();
    return status;
}
