// KeyInterceptor: the media-key agent. The helper starts it; it confines
// itself, then connects back to the helper and serves it until the helper
// goes (status 0), SIGTERM or SIGINT arrives (0) or its watchdog fires (1);
// it then stops in order and returns. It takes no arguments and reads no
// environment of its own.

#include "media-key-tap/KeyInterceptorRuntime.hpp"
#include "media-key-tap/KeyInterceptorSandbox.hpp"

#include "platform/posix/ExitRequest.hpp"

#include <csignal>

int main() {
    using KeyInterceptor::KeyInterceptorSandbox;
    // SIGTERM and SIGINT are blocked before any other thread exists.
    platform::posix::ExitRequest exitRequest({SIGTERM, SIGINT});
    // Before any thread, queue or connection exists: Landlock binds the
    // calling thread and those it makes.
    if (!KeyInterceptorSandbox::applySandboxOrReport()) return 1;
    exitRequest.watch();
    return KeyInterceptor::KeyInterceptorRuntime::runUntilExit(exitRequest);
}
