// KeyInterceptor: the media-key agent. The helper starts it; it confines
// itself, then connects back to the helper and serves it until the helper
// goes. It takes no arguments and reads no environment of its own.

#include "media-key-tap/KeyInterceptorRuntime.hpp"
#include "media-key-tap/KeyInterceptorSandbox.hpp"

int main() {
    // Before anything else: no thread, queue or connection exists yet.
    KeyInterceptor::KeyInterceptorSandbox::applySandboxOrExit();
    KeyInterceptor::KeyInterceptorRuntime::logStarting();
    KeyInterceptor::KeyInterceptorRuntime runtime(
        {.service = {.hostReached = [] { KeyInterceptor::KeyInterceptorSandbox::confineConnectedOrExit(); }}});
    runtime.start();
    KeyInterceptor::KeyInterceptorRuntime::park();
}
