// WexIMDService: the mobile-device service, started by the session bus on
// demand. It runs the server tool once per request and the events program
// for its subscribers; it ends on request (status 0) or when it has used its
// CPU time (status 24, after telling its clients).

#include "services/mobile-device-service/WexIMDService.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Runner/IMDServerRunner.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/CrashReportWriter.hpp"
#include "platform/posix/ExitRequest.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <csignal>

namespace {

// The CPU time the service may use. The hard limit lies a few seconds above
// the soft one: at the soft limit the kernel sends SIGXCPU, which the service
// answers by telling its clients and exiting; at the hard limit it would be
// killed outright.
constexpr rlim_t kCPUTimeLimitSeconds = 1152;
constexpr rlim_t kCPUTimeHardLimitMargin = 5;

} // namespace

int main() {
    // A crash leaves a report for the feedback form's crash-report step.
    platform::posix::installCrashReportWriter(platform::paths::stateDirectory() / "DiagnosticReports", "WexIMDService");

    // SIGXCPU is taken by a thread of its own through sigwait; it is blocked
    // before any other thread exists so that no other thread receives it.
    platform::posix::ExitRequest exitRequest({SIGXCPU});

    const rlimit cpuLimit{kCPUTimeLimitSeconds, kCPUTimeLimitSeconds + kCPUTimeHardLimitMargin};
    if (setrlimit(RLIMIT_CPU, &cpuLimit) != 0) std::perror("setrlimit");

    const auto bundle = WexIMD::IMDServerBundle::main();
    const platform::dispatch::DispatchQueue eventsServerQueue("EventsServer");
    const platform::dispatch::DispatchQueue eventsCallbackQueue("EventsServerCallback");

    WexIMD::WexIMDService service(
        [bundle](const std::string& name, const std::vector<std::string>& arguments) {
            WexIMD::WexIMDService::ServerRun run;
            std::int32_t status = 0;
            run.reply = WexIMD::IMDInvokeServer(name, bundle, arguments, &run.standardError, &status);
            run.status = status;
            return run;
        },
        [&](std::function<void(const std::string&)> onLine, std::function<void(std::optional<WexIMD::IMDError>)> onEnd) {
            return WexIMD::IMDInvokeStreamingServer(
                WexIMD::kWexIMDRunnerEvents, bundle, {}, eventsServerQueue, eventsCallbackQueue, std::move(onLine),
                [onEnd = std::move(onEnd)](const std::optional<WexIMD::IMDError>& error) { onEnd(error); });
        },
        [&exitRequest](int status) { exitRequest.request(status); });
    // The service tells its clients, then requests its own exit.
    exitRequest.watch([&service](int) { service.handleResourceLimit(); });

    try {
        service.resume();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "WexIMDService: %s\n", error.what());
        return 1;
    }

    const int status = exitRequest.wait();
    service.invalidate();
    // Request threads may still wait for their servers; they end with the process.
    std::fflush(nullptr);
    _exit(status);
}
