#include "WexFoundation/Concurrency/CoalescingExecutor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace WexFoundation;
using namespace std::chrono_literals;
using platform::dispatch::DispatchQueue;
using platform::dispatch::ManualClock;

namespace {

// A serial queue on a manual clock; every step waits until the queue has
// handled what the step caused.
class CoalescingTest : public ::testing::Test {
protected:
    void settle() { queue_.sync([] {}); }
    void advance(std::chrono::milliseconds by) {
        settle();
        clock_.advance(by);
        settle();
    }

    ManualClock clock_;
    DispatchQueue queue_{"Coalescing", {.clock = &clock_}};
};

} // namespace

TEST_F(CoalescingTest, BurstRunsOnceAfterTheQuietIntervalWithElementsMergedInOrder) {
    std::vector<std::string> runs;
    int combined = 0;
    CoalescingExecutor<std::string> executor(
        queue_, 100ms, 1s,
        [&](std::string pending, std::string next) {
            ++combined;
            return "(" + pending + "+" + next + ")";
        },
        [&](std::string element) { runs.push_back(element); });

    executor.execute("a");
    advance(10ms);
    executor.execute("b");
    advance(10ms);
    executor.execute("c");
    advance(99ms);
    EXPECT_TRUE(runs.empty());
    advance(1ms);
    EXPECT_EQ(runs, std::vector<std::string>{"((a+b)+c)"});

    // A single request reaches the action unchanged, without combine.
    executor.execute("d");
    advance(100ms);
    EXPECT_EQ(runs.back(), "d");
    EXPECT_EQ(combined, 2);
    EXPECT_EQ(clock_.pendingTimerCount(), 0u);
}

// Requests that never pause run at the maximum wait; the next request opens a
// burst whose maximum wait counts from it.
TEST_F(CoalescingTest, UnbrokenRequestsRunAtTheMaximumWait) {
    std::vector<std::pair<int, std::int64_t>> runs; // merged count, time of the run
    CoalescingExecutor<int> executor(queue_, 100ms, 1s, [](int a, int b) { return a + b; }, [&](int count) {
        runs.emplace_back(count, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     clock_.now().time_since_epoch()).count());
    });
    for (int request = 0; request < 40; ++request) {
        executor.execute(1);
        advance(50ms);
    }
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(20, std::int64_t{1000}));
    EXPECT_EQ(runs[1], std::make_pair(20, std::int64_t{2000}));
}

TEST_F(CoalescingTest, MaximumWaitShorterThanQuietIntervalWins) {
    int runs = 0;
    CoalescingExecutor<void> executor(queue_, 500ms, 200ms, [&] { ++runs; });
    for (int i = 0; i < 10; ++i) executor.execute();
    advance(199ms);
    EXPECT_EQ(runs, 0);
    advance(1ms);
    EXPECT_EQ(runs, 1);
    advance(1s);
    EXPECT_EQ(runs, 1);
}

TEST_F(CoalescingTest, RequestFromInsideTheActionOpensANewBurst) {
    std::vector<int> runs;
    std::optional<CoalescingExecutor<int>> executor;
    executor.emplace(queue_, 100ms, 1s, [](int a, int b) { return a + b; }, [&](int element) {
        runs.push_back(element);
        if (element == 1) executor->execute(10);
    });
    executor->execute(1);
    advance(100ms);
    EXPECT_EQ(runs, std::vector<int>{1});
    advance(100ms);
    EXPECT_EQ(runs, (std::vector<int>{1, 10}));
}

TEST_F(CoalescingTest, ReleasedOrCancelledExecutorNeverRunsItsBurst) {
    int runs = 0;
    {
        CoalescingExecutor<void> executor(queue_, 100ms, 1s, [&] { ++runs; });
        executor.execute();
        settle();
    }
    EXPECT_EQ(clock_.pendingTimerCount(), 0u);
    advance(2s);

    CoalescingExecutor<int> cancelled(queue_, 100ms, 1s, [](int a, int b) { return a + b; }, [&](int) { ++runs; });
    cancelled.execute(1);
    settle();
    queue_.sync([&] { cancelled.cancel(); });
    advance(2s);
    EXPECT_EQ(runs, 0);
}
