// KeyInterceptorTestAgent: the media-key agent with a tap fed from a FIFO
// instead of the input devices, for tests of real processes. It confines
// itself as the agent does (the FIFO's folder readable, the FIFO writable),
// counts as trusted, and serves the helper that reaches it.
//
//   KeyInterceptorTestAgent <fifo>

#include "media-key-tap/KeyInterceptorRuntime.hpp"
#include "media-key-tap/KeyInterceptorSandbox.hpp"
#include "media-key-tap/testagent/FifoEventTap.hpp"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

int main(int argc, char** argv) {
    struct stat entry {};
    if (argc != 2 || ::stat(argv[1], &entry) != 0 || !S_ISFIFO(entry.st_mode)) {
        std::fprintf(stderr, "usage: KeyInterceptorTestAgent <fifo>\n");
        return 2;
    }
    const std::filesystem::path fifo = std::filesystem::absolute(argv[1]);
    auto rules = KeyInterceptor::KeyInterceptorSandboxRules::standard();
    rules.readOnly.push_back(fifo.parent_path());
    rules.writable.push_back(fifo);
    KeyInterceptor::KeyInterceptorSandbox::applySandboxOrExit(rules);
    KeyInterceptor::KeyInterceptorRuntime::logStarting();
    KeyInterceptor::KeyInterceptorRuntime runtime(
        {.service = {.tapFactory = std::make_shared<KeyInterceptor::FifoTapFactory>(fifo),
                     .trust = KeyInterceptor::KeyInterceptorTrust{[](bool) { return true; }, [] { return -1; }}}});
    runtime.start();
    KeyInterceptor::KeyInterceptorRuntime::park();
}
