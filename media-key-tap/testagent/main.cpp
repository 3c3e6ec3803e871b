// KeyInterceptorTestAgent: the media-key agent with a tap fed from a FIFO
// instead of the input devices, for tests of real processes. It confines
// itself as the agent does (the FIFO's folder readable, the FIFO writable),
// counts as trusted, and serves the helper that reaches it. A host starts
// its agent without arguments: the FIFO then comes from WEXLO_TEST_AGENT_FIFO,
// which reaches it through the helper's environment. It ends as the agent
// does: stopped in order on SIGTERM, SIGINT or the helper's end.
//
//   KeyInterceptorTestAgent <fifo>
//   WEXLO_TEST_AGENT_FIFO=<fifo> KeyInterceptorTestAgent

#include "media-key-tap/KeyInterceptorRuntime.hpp"
#include "media-key-tap/KeyInterceptorSandbox.hpp"
#include "media-key-tap/testagent/FifoEventTap.hpp"

#include "platform/posix/ExitRequest.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

int main(int argc, char** argv) {
    using KeyInterceptor::KeyInterceptorSandbox;
    // SIGTERM and SIGINT are blocked before any other thread exists.
    platform::posix::ExitRequest exitRequest({SIGTERM, SIGINT});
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
    if (!KeyInterceptorSandbox::applySandboxOrReport(rules)) return 1;
    exitRequest.watch();
    return KeyInterceptor::KeyInterceptorRuntime::runUntilExit(
        exitRequest, {.tapFactory = std::make_shared<KeyInterceptor::FifoTapFactory>(fifo),
                      .trust = KeyInterceptor::KeyInterceptorTrust{[](bool) { return true; }, [] { return -1; }}});
}
