// WexStatsService: the statistics service, started by the session bus on
// demand. Its runtime (StatsServiceRuntime) builds what it serves with and
// serves until SIGTERM, the loss of the bus or a second without a client
// (the bus starts it again on demand); the batch being stored then
// finishes, the runtime takes its services down and the process exits 0.
// (There is no sandbox on Linux: the process runs with the user's rights,
// and every peer is checked by the XPC layer.)

#include "services/stats-service/StatsServiceRuntime.hpp"

#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"
#include "platform/posix/ExitRequest.hpp"

#include <csignal>
#include <cstdio>
#include <exception>

int main() {
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports", "WexStatsService");

    // SIGTERM and SIGINT are blocked before any other thread exists.
    platform::posix::ExitRequest exitRequest({SIGTERM, SIGINT});
    exitRequest.watch();

    // It also ends once no client is left: the bus starts it again on demand.
    WexStats::StatsServiceRuntime runtime({.onInvalidated = exitRequest.requester(), .onIdle = exitRequest.requester()});
    try {
        runtime.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "WexStatsService: %s\n", error.what());
        return 1;
    }

    exitRequest.wait();
    runtime.stop();
    return 0;
}
