// WexStatsService: the statistics service, started by the session bus on
// demand. It keeps one DeviceStatsService for its whole life and serves until
// SIGTERM or the loss of the bus; the batch being stored then finishes and
// the process exits 0. (There is no sandbox on Linux: the process runs with
// the user's rights, and every peer is checked by the XPC layer.)

#include "stats/Service/DeviceStatsService.hpp"

#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"
#include "platform/posix/ExitRequest.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

struct WexStatsServiceApp {
    static inline std::unique_ptr<WexStats::DeviceStatsService> service;
};

int main() {
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports", "WexStatsService");

    // SIGTERM and SIGINT are blocked before any other thread exists.
    platform::posix::ExitRequest exitRequest({SIGTERM, SIGINT});
    exitRequest.watch();

    WexStatsServiceApp::service = std::make_unique<WexStats::DeviceStatsService>(
        WexStats::DeviceStatsService::Options{.onInvalidated = exitRequest.requester()});
    try {
        WexStatsServiceApp::service->activate();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "WexStatsService: %s\n", error.what());
        return 1;
    }

    exitRequest.wait();
    WexStatsServiceApp::service->invalidate();
    WexStatsServiceApp::service.reset();
    std::fflush(nullptr);
    _exit(0);
}
