/*
 * Aborts debug builds, after naming the operation on stderr, when it runs on the main queue; with
 * NDEBUG the check is empty.
 */
#include "platform/loginagent/LoginAgentService.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform::loginagent::detail {

void assertNotOnMainQueue([[maybe_unused]] const char* operation) {
#ifndef NDEBUG
    if (platform::dispatch::mainQueueInstance().installed() && platform::dispatch::mainQueue().isCurrent()) {
        std::fprintf(stderr, "Login agent operation %s called on the main queue\n", operation);
        std::abort();
    }
#endif
}

} // namespace platform::loginagent::detail
