// WexStatsService: the statistics service, started by the session bus on
// demand. It keeps one DeviceStatsService for its whole life and serves until
// SIGTERM or the loss of the bus; the batch being stored then finishes and
// the process exits 0. (There is no sandbox on Linux: the process runs with
// the user's rights, and every peer is checked by the XPC layer.)

#include "stats/Service/DeviceStatsService.hpp"

#include "WexBase/UnfairLock.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

WexBase::UnfairLock exitMutex;
std::condition_variable_any exitRequested;
bool exitWanted WEX_GUARDED_BY(exitMutex) = false;

void requestExit() {
    {
        WexBase::UnfairLockGuard lock(exitMutex);
        exitWanted = true;
    }
    exitRequested.notify_all();
}

} // namespace

struct WexStatsServiceApp {
    static inline std::unique_ptr<WexStats::DeviceStatsService> service;
};

int main() {
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports", "WexStatsService");

    // SIGTERM and SIGINT are taken by a thread of their own through sigwait;
    // they are blocked before any other thread exists.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int received = 0;
        if (sigwait(&signals, &received) == 0) requestExit();
    }).detach();

    WexStatsServiceApp::service = std::make_unique<WexStats::DeviceStatsService>(
        WexStats::DeviceStatsService::Options{.onInvalidated = requestExit});
    try {
        WexStatsServiceApp::service->activate();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "WexStatsService: %s\n", error.what());
        return 1;
    }

    WexBase::UnfairUniqueLock lock(exitMutex);
    while (!exitWanted) exitRequested.wait(lock);
    lock.unlock();
    WexStatsServiceApp::service->invalidate();
    WexStatsServiceApp::service.reset();
    std::fflush(nullptr);
    _exit(0);
}
