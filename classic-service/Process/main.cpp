// ClassicPeerAgent: the classic service, started by the session bus on the
// first client of its name. It serves until SIGTERM, SIGINT or the loss of
// its bus, writes one line and exits 0; nothing is saved at the end. Every client is checked by
// the XPC layer (same user, an executable of this installation).

#include "classic-service/Process/BTClassicXPCServiceAppDelegate.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"
#include "platform/posix/ExitRequest.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

int main() {
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports", "ClassicPeerAgent");

    // The signals go to a thread of their own; blocked before any other thread exists.
    platform::posix::ExitRequest exitRequest({SIGTERM, SIGINT});
    exitRequest.watch();
    static const auto requestExit = exitRequest.requester();

    // Made once and kept to the end: the service lives as long as the process.
    static std::unique_ptr<ClassicPeerAgent::BTClassicXPCServiceAppDelegate> delegate;
    try {
        platform::dispatch::waitOnMain([] {
            delegate = std::make_unique<ClassicPeerAgent::BTClassicXPCServiceAppDelegate>(
                ClassicPeerAgent::BTClassicXPCServiceAppDelegate::Options{.onInvalidated = requestExit});
            delegate->applicationDidFinishLaunching();
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ClassicPeerAgent: %s\n", error.what());
        std::fflush(nullptr);
        _exit(1);
    }

    exitRequest.wait();
    platform::dispatch::waitOnMain([] { delegate->applicationWillTerminate(); });
    std::fflush(nullptr);
    _exit(0);
}
