// PlaybackRelay: the now-playing service, started by the session bus on
// demand. Its runtime (PlaybackRelayRuntime) hosts the process's now-playing
// controller and relays it to checked clients until SIGTERM (or SIGINT),
// until its bus connection is lost, or a second after its last client
// left (the bus starts it again on demand); it then logs "Will terminate.",
// takes its services down and main returns 0. (There is no sandbox on Linux:
// the process runs with the user's rights, and every peer is checked by the
// XPC layer.)

#include "services/playback-relay/PlaybackRelayRuntime.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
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
    // It also ends once no client is left: the bus starts it again on demand.
    WexNowPlaying::PlaybackRelayRuntime runtime({.onInvalidated = exitRequest.requester(), .onIdle = exitRequest.requester()});
    try {
        runtime.start();
    } catch (const std::exception& error) {
        PlaybackRelayAppDelegate::appLogger().errorLog(std::string("Cannot serve: ") + error.what());
        (void)runtime.stop();
        WexFoundation::DiskLog::flush();
        std::fprintf(stderr, "PlaybackRelay: %s\n", error.what());
        return 1;
    }

    exitRequest.wait();
    const bool ended = runtime.stop();
    WexFoundation::DiskLog::flush();
    if (!ended) {
        // A fault, said on standard error: a worker still held the now-playing
        // controller or the MPRIS backend 10 s after the stop let it go.
        // exit() must not take down what that thread uses.
        std::fflush(nullptr);
        _exit(0);
    }
    return 0;
}
