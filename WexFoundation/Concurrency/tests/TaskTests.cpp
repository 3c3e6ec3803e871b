#include "WexFoundation/Concurrency/SequenceOperations.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Concurrency/TaskPool.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <stdexcept>
#include <thread>

using namespace WexFoundation;
using namespace std::chrono_literals;
using platform::dispatch::ManualClock;

namespace {

struct Failure : std::runtime_error {
    explicit Failure(int code) : std::runtime_error("failure " + std::to_string(code)), code(code) {}
    int code;
};

// A gate that callbacks wait at until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

} // namespace

TEST(Retrying, RunsAtMostMaxRetriesPlusOneTimesWithAPauseBeforeEachRetry) {
    ManualClock clock;
    int attempts = 0;
    std::exception_ptr outcome;
    std::jthread caller([&] {
        try {
            retrying(2, 1s, [&] { throw Failure(++attempts); }, {}, clock);
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    for (int pause = 1; pause <= 2; ++pause) {
        clock.waitForPendingTimers(1);
        EXPECT_EQ(attempts, pause);
        clock.advance(1s);
    }
    caller.join();
    EXPECT_EQ(attempts, 3);
    try {
        std::rethrow_exception(outcome);
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, 3);
    }

    for (int maxRetries : {0, -1}) {
        int runs = 0;
        EXPECT_THROW(retrying(maxRetries, 1s, [&] { throw Failure(++runs); }, {}, clock), Failure);
        EXPECT_EQ(runs, 1);
    }
}

TEST(Retrying, SucceedsAfterOnePauseOrStopsWithCancellation) {
    ManualClock clock;
    int attempts = 0, result = 0;
    std::jthread caller([&] {
        result = retrying(5, 1s, [&] {
            if (++attempts < 2) throw Failure(attempts);
            return 42;
        }, {}, clock);
    });
    clock.waitForPendingTimers(1);
    clock.advance(1s);
    caller.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(attempts, 2);

    std::stop_source stop;
    std::exception_ptr outcome;
    std::jthread cancelled([&] {
        try {
            retrying(5, 1s, [] { throw Failure(0); }, stop.get_token(), clock);
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    clock.waitForPendingTimers(1);
    stop.request_stop();
    cancelled.join();
    EXPECT_THROW(std::rethrow_exception(outcome), CancellationError);
}

TEST(WithTimeout, ResultBeforeTheLimitLeavesNoTimer) {
    ManualClock clock;
    EXPECT_EQ(withTimeout(1s, [] { return 7; }, std::nullopt, clock), 7);
    EXPECT_THROW(withTimeout(1s, [] { throw Failure(1); }, std::nullopt, clock), Failure);
    // An operation that reports its own cancellation is not a time-out.
    EXPECT_THROW(withTimeout(1s, [] { throw CancellationError(); }, std::nullopt, clock), CancellationError);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

// At the limit the caller gets TimeoutError at once, whether the operation
// stops when asked or ignores the request.
TEST(WithTimeout, LimitEndsTheWaitEvenForOperationsThatIgnoreCancellation) {
    for (const bool cooperative : {true, false}) {
        ManualClock clock;
        Gate release;
        std::atomic<bool> sawStop{false};
        std::latch operationStarted(1), operationEnded(1);
        std::exception_ptr outcome;
        std::jthread caller([&] {
            try {
                withTimeout(5s, [&](std::stop_token stop) {
                    operationStarted.count_down();
                    if (cooperative) {
                        std::mutex mutex;
                        std::condition_variable_any wake;
                        std::unique_lock lock(mutex);
                        wake.wait(lock, stop, [] { return false; });
                    } else {
                        release.wait();
                    }
                    sawStop = stop.stop_requested();
                    operationEnded.count_down();
                    return 1;
                }, std::nullopt, clock);
            } catch (...) {
                outcome = std::current_exception();
            }
        });
        operationStarted.wait();
        clock.waitForPendingTimers(1);
        clock.advance(5s);
        caller.join(); // returns although a non-cooperative operation still runs
        EXPECT_THROW(std::rethrow_exception(outcome), TimeoutError) << cooperative;
        release.open();
        operationEnded.wait();
        EXPECT_TRUE(sawStop) << cooperative;
    }
}

TEST(SequenceOperations, OneAfterAnotherStopsAtTheFirstFailure) {
    const std::vector<int> input{1, 2, 3, 4, 5};
    std::vector<int> visited;
    EXPECT_THROW(asyncMap(input, [&](int value) {
        visited.push_back(value);
        if (value == 3) throw Failure(value);
        return value;
    }), Failure);
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(asyncCompactMap(input, [](int v) { return v % 2 ? std::optional<int>(v) : std::nullopt; }),
              (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(asyncFlatMap(std::vector<int>{1, 2}, [](int v) { return std::vector<int>(v, v); }),
              (std::vector<int>{1, 2, 2}));
    EXPECT_TRUE(concurrentMap(std::vector<int>{}, [](int v) { return v; }).empty());
}

TEST(SequenceOperations, ConcurrentMapKeepsInputOrderWhateverTheFinishingOrder) {
    // Each callback waits for the next element's to finish: they finish in reverse.
    constexpr int kCount = 5;
    std::vector<std::unique_ptr<std::latch>> finished;
    for (int i = 0; i <= kCount; ++i) finished.push_back(std::make_unique<std::latch>(1));
    finished[kCount]->count_down();
    const auto results = concurrentMap(std::vector<int>{0, 1, 2, 3, 4}, [&](int i) {
        finished[i + 1]->wait();
        finished[i]->count_down();
        return i * 10;
    });
    EXPECT_EQ(results, (std::vector<int>{0, 10, 20, 30, 40}));
    EXPECT_EQ(concurrentCompactMap(std::vector<int>{1, 2, 3}, [](int v) {
                  return v == 2 ? std::nullopt : std::optional<int>(v);
              }),
              (std::vector<int>{1, 3}));
    EXPECT_EQ(concurrentFlatMap(std::vector<int>{2, 1}, [](int v) { return std::vector<int>{v, v + 10}; }),
              (std::vector<int>{2, 12, 1, 11}));
}

// The failure reported is the first in input order, though a later element
// failed first; later tasks keep running.
TEST(SequenceOperations, ConcurrentMapReportsTheFirstFailureInInputOrder) {
    std::latch fourFailed(1);
    std::latch fiveRan(1);
    try {
        concurrentMap(std::vector<int>{1, 2, 3, 4, 5}, [&](int i) -> int {
            if (i == 4) {
                fourFailed.count_down();
                throw Failure(4);
            }
            if (i == 2) {
                fourFailed.wait();
                throw Failure(2);
            }
            if (i == 5) fiveRan.count_down();
            return i;
        });
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, 2);
    }
    fiveRan.wait();
}

TEST(SequenceOperations, ConcurrentForEachCancelsTheOthersAndWaitsForThem) {
    std::atomic<int> stopped{0};
    std::latch othersRunning(3);
    try {
        concurrentForEach(std::vector<int>{0, 1, 2, 3}, [&](int i, std::stop_token stop) {
            if (i == 0) {
                othersRunning.wait();
                throw Failure(0);
            }
            othersRunning.count_down();
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            wake.wait(lock, stop, [] { return false; });
            ++stopped;
        });
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code, 0);
    }
    EXPECT_EQ(stopped, 3); // all had finished before the call returned

    // Cancelling the caller's token cancels the children.
    std::stop_source parent;
    parent.request_stop();
    std::atomic<int> sawStop{0};
    concurrentForEach(std::vector<int>{1, 2}, [&](int, std::stop_token stop) { sawStop += stop.stop_requested(); },
                      std::nullopt, parent.get_token());
    EXPECT_EQ(sawStop, 2);
}

TEST(SequenceOperations, TasksTakeTheGivenPriorityOrTheCallers) {
    using platform::dispatch::QualityOfService;
    const auto outer = Task<std::vector<std::optional<TaskPriority>>>::start([] {
        const auto inherited = concurrentMap(std::vector<int>{1, 2}, [](int) { return Task<>::currentPriority(); });
        const auto given = concurrentMap(std::vector<int>{1}, [](int) { return Task<>::currentPriority(); },
                                         QualityOfService::background);
        auto all = inherited;
        all.insert(all.end(), given.begin(), given.end());
        return all;
    }, QualityOfService::utility);
    EXPECT_EQ(outer.value(), (std::vector<std::optional<TaskPriority>>{
                                 QualityOfService::utility, QualityOfService::utility, QualityOfService::background}));
    EXPECT_EQ(Task<>::currentPriority(), std::nullopt);
}

// A runtime's pool: tasks run on its workers while it lives; after its
// threads stop, a new task is cancelled and no worker runs it, yet value()
// still ends (the waiter runs it, seeing the stop).
TEST(TaskPool, InstalledPoolRunsTasksUntilItsThreadsStop) {
    platform::dispatch::ProcessThreads threads;
    const auto pool = WexFoundation::makeTaskPool(threads);
    const auto installed = WexFoundation::taskPoolInstance().install(pool);
    // Not waited for with value(), which would run it here if no worker had taken it yet.
    WexTesting::Inbox<bool> ranOnPool;
    (void)WexFoundation::Task<void>::start([&ranOnPool, pool](std::stop_token) { ranOnPool.push(pool->isCurrent()); });
    EXPECT_EQ(ranOnPool.waitFor(1), std::vector<bool>{true});

    threads.stop();
    const auto late = WexFoundation::Task<bool>::start([pool](std::stop_token stop) {
        return !pool->isCurrent() && stop.stop_requested();
    });
    EXPECT_TRUE(late.isCancelled());
    EXPECT_TRUE(late.value());
}
