// PlaybackRelay: the now-playing service, started by the session bus on
// demand. It hosts the process's now-playing controller and relays it to
// checked clients until SIGTERM (or SIGINT), or until its bus connection is
// lost; it then logs "Will terminate." and exits 0. (There is no sandbox on
// Linux: the process runs with the user's rights, and every peer is checked
// by the XPC layer.)

#include "services/playback-relay/NowPlayingControllerAdapter.hpp"
#include "services/playback-relay/PlaybackRelayAppDelegate.hpp"

#include "WexBase/UnfairLock.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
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
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports", "PlaybackRelay");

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

    using WexNowPlaying::PlaybackRelayAppDelegate;
    PlaybackRelayAppDelegate::appLogger().log("Service main.");
    PlaybackRelayAppDelegate delegate(
        {.relay = {.controller = WexNowPlaying::sharedNowPlayingControllerAdapter(), .onInvalidated = requestExit}});
    // The main queue's own thread is the process's main loop.
    try {
        platform::dispatch::mainQueue().sync([&] { delegate.applicationDidFinishLaunching(); });
    } catch (const std::exception& error) {
        PlaybackRelayAppDelegate::appLogger().errorLog(std::string("Cannot serve: ") + error.what());
        WexFoundation::DiskLog::flush();
        std::fprintf(stderr, "PlaybackRelay: %s\n", error.what());
        return 1;
    }

    WexBase::UnfairUniqueLock lock(exitMutex);
    while (!exitWanted) exitRequested.wait(lock);
    lock.unlock();
    platform::dispatch::mainQueue().sync([&] { delegate.applicationWillTerminate(); });
    delegate.service().invalidate();
    WexFoundation::DiskLog::flush();
    std::fflush(nullptr);
    _exit(0);
}
