// SystemAssist: the HUD suppression service, started by the session bus on
// demand. Its runtime (SystemAssistRuntime) serves the activator to checked
// clients until SIGTERM (or SIGINT), or until its bus connection is lost;
// it then runs applicationWillTerminate, takes its services down and the
// process exits 0.

#include "services/system-assist/SystemAssistRuntime.hpp"
#include "services/system-assist/SystemAssistLog.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"
#include "platform/posix/ExitRequest.hpp"

#include <csignal>
#include <cstdio>

int main() {
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports", "SystemAssist");

    // SIGTERM and SIGINT are blocked before any other thread exists.
    platform::posix::ExitRequest exitRequest({SIGTERM, SIGINT});
    exitRequest.watch();

    SystemAssist::SystemAssistRuntime runtime({.onInvalidated = exitRequest.requester()});
    try {
        runtime.start();
    } catch (const std::exception& error) {
        SystemAssist::makeSystemAssistLogger("SystemAssistServiceAppDelegate")
            .error(std::string("Cannot serve: ") + error.what());
        runtime.stop();
        WexFoundation::DiskLog::flush();
        std::fprintf(stderr, "SystemAssist: %s\n", error.what());
        return 1;
    }

    exitRequest.wait();
    runtime.stop();
    WexFoundation::DiskLog::flush();
    return 0;
}
