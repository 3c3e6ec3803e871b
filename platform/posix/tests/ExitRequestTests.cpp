// ExitRequest in a child process that sends itself the signal: the process
// ends through its own wait, with the first request's status, never by the
// signal's default action (though it runs a thread started after the mask).

#include "platform/posix/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using namespace std::chrono_literals;
using platform::posix::ProcessStatus;

TEST(ExitRequest, TheFirstRequestEndsTheWaitAndTheSignalNeverKills) {
    struct Case {
        std::string how;
        int number;
        int status;
    };
    const Case cases[] = {
        {"signal", SIGTERM, 0},
        {"signal", SIGINT, 0},
        {"handler", SIGTERM, 100 + SIGTERM}, // the handler gets the signal's number
        {"request", 24, 24},                 // a later SIGTERM changes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how + " " + std::to_string(c.number));
        platform::posix::SpawnOptions options;
        options.arguments = {WEXLO_POSIX_TEST_CHILD, "exit-request", c.how, std::to_string(c.number)};
        const auto result = platform::posix::ChildProcess::run(options, {.timeLimit = 20s});
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, (ProcessStatus{ProcessStatus::Kind::exited, c.status})) << result.error;
    }
}
