// HeadsetConnector: the headset connection service. A client spawns one
// process per connection attempt as its own instance (XPCServiceInstances);
// the process connects the headsets it is asked for and makes them the
// default output, and ends with status 0 when its client leaves, when the
// bus is lost, 0.12 s after the client's wind-down request, or on SIGTERM
// or SIGINT; the runtime's stop ends the runs in progress and main returns.
// Started without an instance assignment it logs why and exits 1.

#include "services/headset-connector/HeadsetConnectorRuntime.hpp"

#include "audio/DiskLogAudio.hpp"

#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"
#include "platform/posix/ExitRequest.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>

int main() {
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports",
                                              "HeadsetConnector");

    // SIGTERM and SIGINT are blocked before any other thread exists.
    platform::posix::ExitRequest exitRequest({SIGTERM, SIGINT});
    exitRequest.watch();

    const auto logger = WexAudio::DiskLog::audio().prefixed("ServiceDelegate");
    const auto assignment = platform::xpc::XPCServiceInstances::assignment();
    if (!assignment) {
        logger.errorLog("Not started as a client's instance, exiting");
        WexFoundation::DiskLog::flush();
        return 1;
    }

    int status = 0;
    {
        HeadsetConnector::HeadsetConnectorRuntime runtime(*assignment, {.exit = [&exitRequest](int code) { exitRequest.request(code); }});
        try {
            runtime.start();
        } catch (const std::exception& error) {
            logger.errorLog(std::string("Cannot serve: ") + error.what());
            status = 1;
        }
        if (status == 0) status = exitRequest.wait();
        if (!runtime.stop()) {
            // A fault, said on standard error: a run's worker still held the
            // service 10 s after its end was asked for. exit() must not take
            // down what that thread uses.
            WexFoundation::DiskLog::flush();
            std::fflush(nullptr);
            _exit(status);
        }
    }
    WexFoundation::DiskLog::flush();
    return status;
}
