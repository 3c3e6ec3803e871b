// PlaybackRelay: the now-playing service, started by the session bus on
// demand. It hosts the process's now-playing controller and relays it to
// checked clients until SIGTERM (or SIGINT), or until its bus connection is
// lost; it then logs "Will terminate." and exits 0. (There is no sandbox on
// Linux: the process runs with the user's rights, and every peer is checked
// by the XPC layer.)

#include "services/playback-relay/NowPlayingControllerAdapter.hpp"
#include "services/playback-relay/PlaybackRelayAppDelegate.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"
#include "platform/posix/ExitRequest.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>

int main() {
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports", "PlaybackRelay");

    // SIGTERM and SIGINT are blocked before any other thread exists.
    platform::posix::ExitRequest exitRequest({SIGTERM, SIGINT});
    exitRequest.watch();

    using WexNowPlaying::PlaybackRelayAppDelegate;
    PlaybackRelayAppDelegate::appLogger().log("Service main.");
    PlaybackRelayAppDelegate delegate({.relay = {.controller = WexNowPlaying::sharedNowPlayingControllerAdapter(),
                                                 .onInvalidated = exitRequest.requester()}});
    // The main queue's own thread is the process's main loop.
    try {
        platform::dispatch::waitOnMain([&] { delegate.applicationDidFinishLaunching(); });
    } catch (const std::exception& error) {
        PlaybackRelayAppDelegate::appLogger().errorLog(std::string("Cannot serve: ") + error.what());
        WexFoundation::DiskLog::flush();
        std::fprintf(stderr, "PlaybackRelay: %s\n", error.what());
        return 1;
    }

    exitRequest.wait();
    platform::dispatch::waitOnMain([&] { delegate.applicationWillTerminate(); });
    delegate.service().invalidate();
    WexFoundation::DiskLog::flush();
    std::fflush(nullptr);
    _exit(0);
}
