// KeyInterceptorTestAgent: the media-key agent with a tap fed from a FIFO
// instead of the input devices, for tests of real processes. It confines
// itself as the agent does (the FIFO's folder readable, the FIFO writable),
// counts as trusted, and serves the helper that reaches it. A host starts
// its agent without arguments: the FIFO then comes from WEXLO_TEST_AGENT_FIFO,
// which reaches it through the helper's environment.
//
//   KeyInterceptorTestAgent <fifo>
//   WEXLO_TEST_AGENT_FIFO=<fifo> KeyInterceptorTestAgent

#include "media-key-tap/KeyInterceptorRuntime.hpp"
#include "media-key-tap/KeyInterceptorSandbox.hpp"
#include "media-key-tap/testagent/FifoEventTap.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

int main(int argc, char** argv) {
    const char* const given = argc == 2 ? argv[1] : argc == 1 ? std::getenv("WEXLO_TEST_AGENT_FIFO") : nullptr;
    struct stat entry {};
    if (given == nullptr || ::stat(given, &entry) != 0 || !S_ISFIFO(entry.st_mode)) {
        std::fprintf(stderr, "usage: KeyInterceptorTestAgent <fifo> (or WEXLO_TEST_AGENT_FIFO=<fifo>)\n");
        return 2;
    }
    const std::filesystem::path fifo = std::filesystem::absolute(given);
    auto rules = KeyInterceptor::KeyInterceptorSandboxRules::standard();
    rules.readOnly.push_back(fifo.parent_path());
    rules.writable.push_back(fifo);
    KeyInterceptor::KeyInterceptorSandbox::applySandboxOrExit(rules);
    KeyInterceptor::KeyInterceptorRuntime::logStarting();
    KeyInterceptor::KeyInterceptorRuntime runtime(
        {.service = {.tapFactory = std::make_shared<KeyInterceptor::FifoTapFactory>(fifo),
                     .trust = KeyInterceptor::KeyInterceptorTrust{[](bool) { return true; }, [] { return -1; }},
                     .hostReached = [] { KeyInterceptor::KeyInterceptorSandbox::confineConnectedOrExit(); }}});
    runtime.start();
    KeyInterceptor::KeyInterceptorRuntime::park();
}
