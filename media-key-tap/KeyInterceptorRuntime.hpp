#pragma once

// What the agent process runs, built in one place beside its main: the
// service, then the host link for it. The host link's end and the watchdog
// ask main to end through `exit`; main then stops the runtime in order and
// returns.
//
//   platform::posix::ExitRequest exitRequest({SIGTERM, SIGINT});
//   if (!KeyInterceptorSandbox::applySandboxOrReport()) return 1;
//   exitRequest.watch();
//   return KeyInterceptorRuntime::runUntilExit(exitRequest);

#include "media-key-tap/KeyInterceptorHostLink.hpp"
#include "media-key-tap/KeyInterceptorService.hpp"
#include "platform/dispatch/ProcessThreads.hpp"
#include "platform/posix/ExitRequest.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace KeyInterceptor {

struct KeyInterceptorRuntimeOptions {
    KeyInterceptorServiceOptions service{};
    KeyInterceptorHostLinkOptions hostLink{};
    // Asks main to end with a status: 0 when the host link gives up, 1 from
    // the watchdog. Given to the host link and the watchdog where their own
    // options name none.
    std::function<void(int)> exit{};
};

class KeyInterceptorRuntime {
public:
    using Options = KeyInterceptorRuntimeOptions;

    // How long stop() waits for the tap thread to end.
    static constexpr auto kTapEndBound = std::chrono::seconds(5);

    explicit KeyInterceptorRuntime(Options options);

    // "Starting (pid …)", logged before the runtime is made.
    static void logStarting();
    // What an agent's main runs once its sandbox is applied and its signals
    // are watched: logs the start, runs a runtime over `service` (the
    // sandbox's second step once the host is reached, 1 when it fails; the
    // host link's and the watchdog's ends as requests) until the exit
    // request, stops it and returns the request's status. When the tap
    // thread has not ended it ends the process with _exit instead.
    static int runUntilExit(platform::posix::ExitRequest& exitRequest, KeyInterceptorServiceOptions service = {});
    // Starts the host link on its queue; returns once start() has run there.
    void start();
    // Stops in order: the service (its tap, watchdog, device monitor,
    // permission poll and host connection) on its queue, then the host link
    // (its bus client and the watch of the helper's process) on its queue.
    // False when the tap thread had not ended within kTapEndBound (a
    // callback that hangs): main must then end with _exit, as that thread
    // may still use what exit() tears down.
    bool stop();

    const std::shared_ptr<KeyInterceptorService>& service() const { return service_; }

private:
    // Made first, stopped last: the threads the services share.
    platform::dispatch::ProcessThreads threads_;
    std::shared_ptr<KeyInterceptorService> service_;
    std::shared_ptr<KeyInterceptorHostLink> hostLink_;
};

} // namespace KeyInterceptor
