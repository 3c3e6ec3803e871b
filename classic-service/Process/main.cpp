// ClassicPeerAgent: the classic service, started by the session bus on the
// first client of its name. Its runtime (ClassicPeerAgentRuntime) serves
// until SIGTERM, SIGINT, the loss of its bus or a second after its last
// client left (the bus starts it again on demand); it then writes one line,
// takes its services down and the process ends with status 0; nothing is
// saved at the end. Every client is checked by the XPC layer (same user, an executable of
// this installation).

#include "classic-service/Process/ClassicPeerAgentRuntime.hpp"

#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"
#include "platform/posix/ExitRequest.hpp"

#include <csignal>
#include <cstdio>
#include <exception>

int main() {
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports", "ClassicPeerAgent");

    // The signals go to a thread of their own; blocked before any other thread exists.
    platform::posix::ExitRequest exitRequest({SIGTERM, SIGINT});
    exitRequest.watch();

    // It also ends once no client is left: the bus starts it again on demand.
    ClassicPeerAgent::ClassicPeerAgentRuntime runtime({.onInvalidated = exitRequest.requester(), .onIdle = exitRequest.requester()});
    try {
        runtime.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ClassicPeerAgent: %s\n", error.what());
        return 1;
    }

    exitRequest.wait();
    runtime.stop();
    return 0;
}
