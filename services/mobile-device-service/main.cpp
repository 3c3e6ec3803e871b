// WexIMDService: the mobile-device service, started by the session bus on
// demand. Its runtime (WexIMDServiceRuntime) runs the server tool once per
// request and the events program for its subscribers; it ends on request or
// on SIGTERM or SIGINT (status 0), or when it has used its CPU time (status
// 24, after telling its clients), after the runtime has taken it down.

#include "services/mobile-device-service/WexIMDServiceRuntime.hpp"

#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"
#include "platform/posix/CurrentProcess.hpp"
#include "platform/posix/ExitRequest.hpp"
#include "platform/posix/PosixError.hpp"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// The CPU time the service may use. The hard limit lies a few seconds above
// the soft one: at the soft limit the kernel sends SIGXCPU, which the service
// answers by telling its clients and exiting; at the hard limit it would be
// killed outright.
constexpr std::uint64_t kCPUTimeLimitSeconds = 1152;
constexpr std::uint64_t kCPUTimeHardLimitMargin = 5;

} // namespace

int main() {
    // A crash leaves a report for the feedback form's crash-report step.
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports", "WexIMDService");

    // The signals are taken by a thread of their own through sigwait; they
    // are blocked before any other thread exists so that no other thread
    // receives them.
    platform::posix::ExitRequest exitRequest({SIGXCPU, SIGTERM, SIGINT});

    try {
        platform::posix::setCPUTimeLimit(kCPUTimeLimitSeconds, kCPUTimeLimitSeconds + kCPUTimeHardLimitMargin);
    } catch (const platform::posix::PosixError& error) {
        std::fprintf(stderr, "setrlimit: %s\n", std::strerror(error.code()));
    }

    WexIMD::WexIMDServiceRuntime runtime({.exit = [&exitRequest](int status) { exitRequest.request(status); }});
    // At the CPU limit the service tells its clients, then requests its own exit.
    exitRequest.watch([&](int signal) {
        if (signal == SIGXCPU) runtime.handleResourceLimit();
        else exitRequest.request(0);
    });

    try {
        runtime.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "WexIMDService: %s\n", error.what());
        return 1;
    }

    const int status = exitRequest.wait();
    // The watcher's handler uses the runtime: it ends before the runtime goes.
    exitRequest.endWatch();
    runtime.stop();
    return status;
}
