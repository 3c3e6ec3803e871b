// ExitRequest in a child process that sends itself the signal: the process
// ends through its own wait, with the first request's status, never by the
// signal's default action (though it runs a thread started after the mask).

#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/ExitRequest.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

namespace {

// The process's watcher threads: other threads of the test program (a child
// process's readers, timers) come and go on their own.
std::size_t watcherCount() {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "ExitRequest") ++count;
    }
    return count;
}

} // namespace

// Its end (or endWatch() before it) wakes a watcher that took no signal,
// without running the handler, and waits for it: no thread of it is left
// when main returns, nor once endWatch() has returned.
TEST(ExitRequest, ItsEndEndsAWatcherThatTookNoSignal) {
    for (const bool explicitly : {false, true}) {
        SCOPED_TRACE(explicitly ? "endWatch" : "destructor");
        const std::size_t before = watcherCount();
        std::atomic<bool> handled = false;
        {
            platform::posix::ExitRequest exitRequest({SIGUSR2});
            exitRequest.watch([&handled](int) { handled = true; });
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (watcherCount() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            ASSERT_EQ(watcherCount(), before + 1) << "the watcher started";
            if (explicitly) {
                exitRequest.endWatch();
                EXPECT_EQ(watcherCount(), before);
                exitRequest.request(3);
                EXPECT_EQ(exitRequest.wait(), 3) << "requests still end the wait";
            }
        }
        EXPECT_EQ(watcherCount(), before);
        EXPECT_FALSE(handled);
    }
}
