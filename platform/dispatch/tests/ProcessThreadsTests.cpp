#include "platform/dispatch/ProcessThreads.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace platform::dispatch;
using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 10s;

// A one-time signal between threads; waits are bounded.
class Gate {
public:
    void open() { promise_.set_value(); }
    bool wait() const { return opened_.wait_for(kBound) == std::future_status::ready; }

private:
    std::promise<void> promise_;
    std::shared_future<void> opened_ = promise_.get_future().share();
};

// Waits (bounded) until the queue's stop has begun.
bool waitUntilStopping(const DispatchQueue& queue) {
    const auto giveUp = std::chrono::steady_clock::now() + kBound;
    while (!queue.isStopped()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::yield();
    }
    return true;
}

// Set when the worker thread that ran an item has ended: thread-local
// objects are destroyed as a thread ends, before a join of it returns.
struct ThreadEnd {
    std::shared_ptr<std::atomic<bool>> ended;
    const Gate* held = nullptr;
    ~ThreadEnd() {
        if (held) (void)held->wait();
        if (ended) ended->store(true);
    }
};

} // namespace

// A delivery in flight when the stop begins completes before stop() returns,
// work queued behind it runs too, and the workers' threads have ended.
TEST(ProcessThreads, StopWaitsForWorkInFlightAndJoinsTheWorkers) {
    for (const std::size_t width : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(width);
        ProcessThreads threads;
        const auto queue = threads.makeQueue("Deliveries", {.width = width});
        Gate started;
        Gate release;
        Gate threadMayEnd;
        std::atomic<bool> delivered{false};
        std::atomic<int> queuedRan{0};
        auto threadEnded = std::make_shared<std::atomic<bool>>(false);
        queue.async([&] {
            thread_local ThreadEnd end;
            end.ended = threadEnded;
            end.held = &threadMayEnd;
            started.open();
            (void)release.wait();
            delivered = true;
        });
        for (int i = 0; i < 3; ++i) queue.async([&] { ++queuedRan; });
        ASSERT_TRUE(started.wait());

        bool deliveredWhenStopReturned = false;
        bool threadEndedWhenStopReturned = false;
        std::thread stopper([&] {
            threads.stop();
            deliveredWhenStopReturned = delivered;
            threadEndedWhenStopReturned = *threadEnded;
        });
        ASSERT_TRUE(waitUntilStopping(queue));
        release.open();
        threadMayEnd.open();
        stopper.join();

        EXPECT_TRUE(deliveredWhenStopReturned);
        EXPECT_EQ(queuedRan.load(), 3);
        EXPECT_TRUE(threadEndedWhenStopReturned);
        EXPECT_TRUE(threads.isStopped());
    }
}

// After the stop nothing runs on freed state: async work is dropped at once
// (its captures released), sync() is refused, delayed work is dropped when
// due, and a queue made afterwards is stopped from the start.
TEST(ProcessThreads, WorkAfterTheStopIsDroppedOrRefused) {
    ManualClock clock;
    ProcessThreads threads;
    const auto queue = threads.makeQueue("Late", {.clock = &clock});
    const auto pending = queue.asyncAfter(1s, [] { ADD_FAILURE() << "delayed work ran after the stop"; });
    EXPECT_EQ(queue.sync([] { return 1; }), 1);
    threads.stop();

    auto captured = std::make_shared<int>(0);
    queue.async([captured] { ADD_FAILURE() << "work ran after the stop"; });
    EXPECT_EQ(captured.use_count(), 1) << "dropped work keeps its captures";
    EXPECT_THROW(queue.sync([] {}), QueueStoppedError);
    EXPECT_THROW((void)queue.sync([] { return 2; }), QueueStoppedError);
    EXPECT_FALSE(queue.runHereIfIdle([] { ADD_FAILURE() << "ran on a stopped queue"; }));
    clock.advance(2s);

    const auto later = threads.makeQueue("MadeAfterTheStop", {.width = 2});
    EXPECT_TRUE(later.isStopped());
    EXPECT_THROW(later.sync([] {}), QueueStoppedError);
    threads.stop(); // again: nothing more to do
}

// Parts end last made first: a queue made later may still hand work to one
// made before it while it stops; adopted parts take their turn.
TEST(ProcessThreads, StopsInReverseOrderOfMaking) {
    ProcessThreads threads;
    WexTesting::Inbox<std::string> order;
    threads.adopt("watcher", [&] { order.push("watcher"); });
    const auto earlier = threads.makeQueue("Earlier");
    const auto later = threads.makeQueue("Later");
    threads.adopt("pool", [&] { order.push("pool"); });
    Gate handedOver;
    later.async([&] {
        // Hands over once its own queue is stopping.
        EXPECT_TRUE(waitUntilStopping(later));
        earlier.async([&] {
            order.push("earlier ran");
            handedOver.open();
        });
    });
    threads.stop();
    EXPECT_TRUE(handedOver.wait());
    EXPECT_EQ(order.waitFor(3), (std::vector<std::string>{"pool", "earlier ran", "watcher"}));
    EXPECT_TRUE(earlier.isStopped());
    EXPECT_TRUE(later.isStopped());

    bool stoppedAtOnce = false;
    threads.adopt("late", [&] { stoppedAtOnce = true; });
    EXPECT_TRUE(stoppedAtOnce);
}

// A stop cannot wait for the work it runs in; a failing part is reported and
// the others still stop.
TEST(ProcessThreads, StopFromOwnWorkIsRefusedAndAFailingPartDoesNotHoldTheRest) {
    {
        ProcessThreads threads;
        const auto queue = threads.makeQueue("Own");
        EXPECT_THROW(queue.sync([&] { queue.stop(); }), std::logic_error);
    }
    ProcessThreads threads;
    const auto queue = threads.makeQueue("Kept");
    threads.adopt("failing", [] { throw std::runtime_error("cannot stop"); });
    threads.stop();
    EXPECT_TRUE(queue.isStopped());
}

// Many submitters racing the stop: each item either ran before stop()
// returned or was dropped; none runs after it.
TEST(ProcessThreads, SubmissionsRacingTheStopRunBeforeItReturnsOrNever) {
    ProcessThreads threads;
    const auto queue = threads.makeQueue("Raced", {.width = 3});
    std::atomic<bool> stopReturned{false};
    std::atomic<int> ranAfter{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
        submitters.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 500; ++i) {
                queue.async([&] {
                    if (stopReturned) ++ranAfter;
                });
            }
        });
    }
    go = true;
    threads.stop();
    stopReturned = true;
    for (auto& submitter : submitters) submitter.join();
    EXPECT_EQ(ranAfter.load(), 0);
}
