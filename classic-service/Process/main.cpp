// ClassicPeerAgent: the classic service, started by the session bus on the
// first client of its name. It serves until SIGTERM, SIGINT or the loss of
// its bus, writes one line and exits 0; nothing is saved at the end. Every client is checked by
// the XPC layer (same user, an executable of this installation).

#include "classic-service/Process/BTClassicXPCServiceAppDelegate.hpp"

#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <exception>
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

int main() {
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports", "ClassicPeerAgent");

    // The signals go to a thread of their own; blocked before any other thread exists.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int received = 0;
        if (sigwait(&signals, &received) == 0) requestExit();
    }).detach();

    // Made once and kept to the end: the service lives as long as the process.
    static std::unique_ptr<ClassicPeerAgent::BTClassicXPCServiceAppDelegate> delegate;
    try {
        platform::dispatch::mainQueue().sync([] {
            delegate = std::make_unique<ClassicPeerAgent::BTClassicXPCServiceAppDelegate>(
                ClassicPeerAgent::BTClassicXPCServiceAppDelegate::Options{.onInvalidated = requestExit});
            delegate->applicationDidFinishLaunching();
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ClassicPeerAgent: %s\n", error.what());
        std::fflush(nullptr);
        _exit(1);
    }

    WexBase::UnfairUniqueLock lock(exitMutex);
    while (!exitWanted) exitRequested.wait(lock);
    lock.unlock();
    platform::dispatch::mainQueue().sync([] { delegate->applicationWillTerminate(); });
    std::fflush(nullptr);
    _exit(0);
}
