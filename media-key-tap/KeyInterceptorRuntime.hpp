#pragma once

// What the agent process runs, built in one place beside its main: the
// service, then the host link for it. Nothing stops it in order: the agent
// ends only through the host link or the watchdog, which end the process.
//
//   KeyInterceptorSandbox::applySandboxOrExit();
//   KeyInterceptorRuntime::logStarting();
//   KeyInterceptorRuntime runtime({});
//   runtime.start();
//   KeyInterceptorRuntime::park();

#include "media-key-tap/KeyInterceptorHostLink.hpp"
#include "media-key-tap/KeyInterceptorService.hpp"
#include "platform/dispatch/ProcessThreads.hpp"

#include <memory>

namespace KeyInterceptor {

struct KeyInterceptorRuntimeOptions {
    KeyInterceptorServiceOptions service{};
    KeyInterceptorHostLinkOptions hostLink{};
};

class KeyInterceptorRuntime {
public:
    using Options = KeyInterceptorRuntimeOptions;

    explicit KeyInterceptorRuntime(Options options);

    // "Starting (pid …)", logged before the runtime is made.
    static void logStarting();
    // Starts the host link on its queue; returns once start() has run there.
    void start();
    // Parks the calling thread for the life of the process.
    [[noreturn]] static void park();

    const std::shared_ptr<KeyInterceptorService>& service() const { return service_; }

private:
    // Made first, stopped last: the threads the services share.
    platform::dispatch::ProcessThreads threads_;
    std::shared_ptr<KeyInterceptorService> service_;
    std::shared_ptr<KeyInterceptorHostLink> hostLink_;
};

} // namespace KeyInterceptor
