#include "platform/dispatch/DispatchQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <optional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

using namespace platform::dispatch;
using namespace std::chrono_literals;

TEST(DispatchQueue, SerialQueueRunsItemsInSubmissionOrderAndKnowsItIsCurrent) {
    DispatchQueue queue("Serial");
    std::vector<int> order;
    bool sawCurrent = true;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            sawCurrent = sawCurrent && queue.isCurrent();
        });
    }
    const auto size = queue.sync([&] { return order.size(); });
    EXPECT_EQ(size, 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(sawCurrent);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_FALSE(DispatchQueue("Other").isCurrent());
}

#ifndef NDEBUG
// The debug check of queue-bound code passes on its queue and stops the
// process elsewhere, naming the queue; another queue's work is elsewhere too.
TEST(DispatchQueueDeathTest, AssertOnQueueStopsCallersOffTheQueue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DispatchQueue queue("Bound");
    DispatchQueue other("Other");
    EXPECT_TRUE(queue.sync([&] {
        WEX_ASSERT_ON_QUEUE(queue);
        return true;
    }));
    EXPECT_DEATH(WEX_ASSERT_ON_QUEUE(queue), "DispatchQueueTests.cpp:[0-9]+: not running on queue \"Bound\"");
    EXPECT_DEATH(other.sync([&] { WEX_ASSERT_ON_QUEUE(queue); }), "not running on queue \"Bound\"");
}
#endif

TEST(DispatchQueue, SyncPassesExceptionsOnAndRefusesToWaitForItself) {
    DispatchQueue queue("Serial");
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_THROW(queue.sync([&] { queue.sync([] {}); }), std::logic_error);
    // A throwing async item is reported and the queue goes on.
    queue.async([] { throw std::runtime_error("ignored"); });
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

// The same wait from work that an item of the queue waits for through other
// sync() calls would hang too: refused alike, whether that work runs on the
// waiting thread (an idle queue) or was handed to a busy queue's worker.
TEST(DispatchQueue, SyncRefusesToWaitForAQueueThatWaitsForTheCaller) {
    DispatchQueue outer("Outer");
    DispatchQueue idle("Idle");
    DispatchQueue concurrent("Concurrent", {.width = 2});
    EXPECT_THROW(outer.sync([&] { idle.sync([&] { outer.sync([] {}); }); }), std::logic_error);
    EXPECT_THROW(outer.sync([&] { concurrent.sync([&] { outer.sync([] {}); }); }), std::logic_error);
    EXPECT_NO_THROW(outer.sync([&] { idle.sync([] {}); }));

    DispatchQueue busy("Busy");
    std::promise<void> release;
    busy.async([held = release.get_future().share()] { held.wait(); });
    std::atomic<bool> entered{false};
    bool refused = false;
    std::thread waiter([&] {
        outer.sync([&] {
            entered = true;
            busy.sync([&] {
                try {
                    outer.sync([] {});
                } catch (const std::logic_error&) {
                    refused = true;
                }
            });
        });
    });
    while (!entered) std::this_thread::yield();
    release.set_value();
    waiter.join();
    EXPECT_TRUE(refused);
}

// sync() on an idle serial queue runs on the calling thread, as the queue's
// work; behind a running item it waits its turn; what is queued meanwhile
// runs after it, on a worker.
TEST(DispatchQueue, SyncOnAnIdleSerialQueueRunsOnTheCallerInOrder) {
    DispatchQueue queue("Serial");
    const auto caller = std::this_thread::get_id();
    std::vector<std::string> order;
    queue.sync([&] {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_TRUE(queue.isCurrent());
        order.push_back("inline");
        queue.async([&] { order.push_back("queued during sync"); });
        std::this_thread::sleep_for(20ms);  // the worker must not start it meanwhile
        order.push_back("inline end");
    });
    EXPECT_FALSE(queue.isCurrent());

    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<std::thread::id> worker;
    queue.async([&, released] {
        worker.set_value(std::this_thread::get_id());
        released.wait();
        order.push_back("running item");
    });
    const auto workerID = worker.get_future().get();
    std::jthread releaser([&] {
        std::this_thread::sleep_for(20ms);
        release.set_value();
    });
    const auto ranOn = queue.sync([&] {
        order.push_back("sync behind it");
        return std::this_thread::get_id();
    });
    EXPECT_EQ(ranOn, workerID);
    EXPECT_NE(workerID, caller);
    EXPECT_EQ(order, (std::vector<std::string>{"inline", "inline end", "queued during sync", "running item",
                                               "sync behind it"}));
}

// runHereIfIdle() runs at once on the caller only when the serial queue has
// nothing queued or running; otherwise it returns without running or waiting.
TEST(DispatchQueue, RunHereIfIdleRunsOnTheCallerOrReturnsAtOnce) {
    DispatchQueue queue("Serial");
    const auto caller = std::this_thread::get_id();
    std::vector<std::string> order;
    EXPECT_TRUE(queue.runHereIfIdle([&] {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_TRUE(queue.isCurrent());
        order.push_back("here");
        queue.async([&] { order.push_back("queued meanwhile"); });
        // The queue is held: a nested attempt is refused, not run out of turn.
        EXPECT_FALSE(queue.runHereIfIdle([&] { order.push_back("nested"); }));
    }));
    queue.sync([] {});

    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> started;
    queue.async([&, released] {
        started.set_value();
        released.wait();
        order.push_back("running item");
    });
    started.get_future().wait();
    EXPECT_FALSE(queue.runHereIfIdle([&] { order.push_back("while busy"); }));
    release.set_value();
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<std::string>{"here", "queued meanwhile", "running item"}));

    DispatchQueue concurrent("Concurrent", {.width = 2});
    bool ran = false;
    EXPECT_FALSE(concurrent.runHereIfIdle([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(DispatchQueue, ConcurrentQueueRunsAtMostWidthItemsAtOnce) {
    DispatchQueue queue("Concurrent", {.width = 2});
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0, finished = 0;
    bool open = false;
    for (int i = 0; i < 6; ++i) {
        queue.async([&] {
            std::unique_lock lock(mutex);
            most = std::max(most, ++running);
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            --running;
            ++finished;
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return running == 2; });
    open = true;
    changed.notify_all();
    changed.wait(lock, [&] { return finished == 6; });
    EXPECT_EQ(most, 2);
}

// Callers that hand their sync() to a busy serial queue's worker each
// return once their own work has run there, with its result; many at once,
// while the queue also takes posted work.
TEST(DispatchQueue, SyncsHandedToABusyQueueEachReturnTheirOwnResult) {
    DispatchQueue queue("Busy");
    std::atomic<int> posted{0};
    std::atomic<int> wrong{0};
    std::vector<std::jthread> callers;
    for (int caller = 0; caller < 8; ++caller) {
        callers.emplace_back([&, caller] {
            for (int i = 0; i < 300; ++i) {
                queue.async([&] { ++posted; });
                const int expected = caller * 1000 + i;
                if (queue.sync([&] { return expected; }) != expected) ++wrong;
            }
        });
    }
    callers.clear();
    queue.sync([] {});
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(posted, 8 * 300);
}

// One idle worker and two items submitted back to back: the second must not
// wait for the first to end (both count on the one idle worker otherwise).
TEST(DispatchQueue, ItemsSubmittedTogetherToAnIdleWorkerAllStart) {
    for (int round = 0; round < 10; ++round) {
        DispatchQueue queue("Concurrent", {.width = 4});
        queue.sync([] {});
        std::this_thread::sleep_for(20ms); // its one worker is back waiting
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0;
        bool open = false;
        std::atomic<int> finished{0};
        for (int i = 0; i < 2; ++i) {
            queue.async([&] {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                changed.wait(lock, [&] { return open; });
                ++finished;
            });
        }
        std::unique_lock lock(mutex);
        const bool bothStarted = changed.wait_for(lock, 10s, [&] { return started == 2; });
        open = true;
        changed.notify_all();
        lock.unlock();
        ASSERT_TRUE(bothStarted) << "round " << round;
        while (finished < 2) std::this_thread::sleep_for(1ms);
    }
}

TEST(DispatchQueue, WorkSubmittedBeforeTheLastHandleIsReleasedStillRuns) {
    std::atomic<int> ran{0};
    std::mutex mutex;
    std::condition_variable done;
    {
        DispatchQueue queue("Released");
        for (int i = 0; i < 10; ++i) {
            queue.async([&] {
                if (++ran == 10) {
                    std::lock_guard lock(mutex);
                    done.notify_all();
                }
            });
        }
    }
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return ran == 10; });
    EXPECT_EQ(ran, 10);
}

// An item that arrives while the idle worker ends still runs: the queue
// wakes or starts a worker however the two meet. The next submit is made to
// land at varied moments around the worker's end.
TEST(DispatchQueue, WorkSubmittedAsTheIdleWorkerEndsStillRuns) {
    for (const std::size_t width : {std::size_t{1}, std::size_t{2}}) {
        DispatchQueue queue("Ending", {.width = width, .idleWorkerLifetime = 100us});
        std::mutex mutex;
        std::condition_variable changed;
        int ran = 0;
        for (int round = 1; round <= 2000; ++round) {
            queue.async([&] {
                std::lock_guard lock(mutex);
                ++ran;
                changed.notify_all();
            });
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return ran == round; })) << "width " << width << " round " << round;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(round % 250));
        }
    }
}

// While a handle is held, a worker waits a while for more work instead of
// ending, so work that comes one piece at a time does not start a thread each.
TEST(DispatchQueue, AnIdleSerialQueueKeepsItsWorkerWhileAHandleIsHeld) {
    DispatchQueue queue("Idle");
    std::promise<std::thread::id> started;
    queue.async([&] { started.set_value(std::this_thread::get_id()); });
    const auto first = started.get_future().get();
    for (int i = 0; i < 20; ++i) {
        std::promise<std::thread::id> ran;
        queue.async([&] { ran.set_value(std::this_thread::get_id()); });
        EXPECT_EQ(ran.get_future().get(), first);
        std::this_thread::sleep_for(1ms);
    }
}

// asyncAfter() waits for the queue's clock; a cancelled item never runs and
// gives up its timer at once.
TEST(DispatchQueue, DelayedWorkFollowsTheQueueClockAndCancels) {
    ManualClock clock;
    DispatchQueue queue("Timed", {.clock = &clock});
    std::vector<std::string> ran;
    queue.asyncAfter(100ms, [&] { ran.push_back("a"); });
    auto cancelled = queue.asyncAfter(50ms, [&] { ran.push_back("cancelled"); });
    queue.asyncAfter(200ms, [&] { ran.push_back("b"); });
    cancelled.cancel();
    EXPECT_EQ(clock.pendingTimerCount(), 2u);

    clock.advance(99ms);
    queue.sync([] {});
    EXPECT_TRUE(ran.empty());
    clock.advance(1ms);
    queue.sync([] {});
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
    clock.advance(1s);
    queue.sync([] {});
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(cancelled.isCancelled());
}

TEST(Clock, SleepEndsAtTheDeadlineOrWhenStopped) {
    ManualClock clock;
    bool reached = false;
    std::jthread sleeper([&] { reached = clock.sleepFor(5s); });
    clock.waitForPendingTimers(1);
    clock.advance(5s);
    sleeper.join();
    EXPECT_TRUE(reached);

    std::stop_source stop;
    bool stoppedEarly = true;
    std::jthread stopped([&] { stoppedEarly = !clock.sleepFor(5s, stop.get_token()); });
    clock.waitForPendingTimers(1);
    stop.request_stop();
    stopped.join();
    EXPECT_TRUE(stoppedEarly);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    EXPECT_TRUE(clock.sleepFor(0s));
}

TEST(Clock, RealClocksMoveForwardAndFireTimers) {
    for (Clock* clock : {&Clock::steady(), &Clock::boottime()}) {
        const auto start = clock->now();
        EXPECT_TRUE(clock->sleepFor(1ms));
        EXPECT_GE(clock->now() - start, 1ms);
    }
}

// A real clock's timer thread sleeps until the first deadline: a timer due
// before it fires at its own deadline, not the earlier first one's, and one
// due later waits its turn. Far-off first timers (a minute) make a missed
// wake-up show as a timer still pending after the bound.
TEST(Clock, RealClockTimersFireInDeadlineOrderWhateverOrderTheyCameIn) {
    for (Clock* clock : {&Clock::steady(), &Clock::boottime()}) {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> fired;
        const auto record = [&](std::string name) {
            return [&, name] {
                std::lock_guard lock(mutex);
                fired.push_back(name);
                changed.notify_all();
            };
        };
        const auto now = clock->now();
        const auto far = clock->schedule(now + 60s, record("far"));
        clock->schedule(now + 20ms, record("later"));
        clock->schedule(now + 5ms, record("sooner"));
        const auto laterFar = clock->schedule(now + 90s, record("later far"));
        std::unique_lock lock(mutex);
        const bool both = changed.wait_for(lock, 30s, [&] { return fired.size() >= 2; });
        lock.unlock();
        EXPECT_TRUE(clock->cancel(far));
        EXPECT_TRUE(clock->cancel(laterFar));
        ASSERT_TRUE(both) << "a timer due before the first one did not fire";
        EXPECT_EQ(fired, (std::vector<std::string>{"sooner", "later"}));
    }
}

// Whatever holds a copy of a clock keeps using it after the ManualClock it
// came from has ended: the time stays readable, cancels find nothing, and no
// timer fires any more (pending ones were dropped, with what they held).
TEST(Clock, HoldersOutliveTheManualClockTheyCameFrom) {
    auto held = std::make_shared<int>(0);
    std::optional<Clock> copy;
    Clock::TimerId pending = 0;
    std::optional<DispatchQueue> queue;
    std::vector<std::string> ran;
    {
        ManualClock clock(Clock::TimePoint(5s));
        copy = clock;
        queue.emplace("Outlives", QueueOptions{.clock = &clock});
        pending = copy->schedule(copy->now() + 1s, [held] { ++*held; });
        queue->asyncAfter(1s, [&] { ran.push_back("after"); });
        EXPECT_EQ(clock.pendingTimerCount(), 2u);
        EXPECT_EQ(held.use_count(), 2);
    }
    EXPECT_EQ(held.use_count(), 1) << "the ended clock still holds its timers' functions";
    EXPECT_EQ(copy->now(), Clock::TimePoint(5s));
    EXPECT_FALSE(copy->cancel(pending));
    bool fired = false;
    copy->schedule(copy->now(), [&] { fired = true; });
    auto item = queue->asyncAfter(0s, [&] { ran.push_back("late"); });
    item.cancel();
    queue->sync([] {});
    EXPECT_FALSE(fired);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(*held, 0);
}

// A clock's end waits for a fire function running on another thread, so that
// nothing of the clock's runs once it has gone.
TEST(Clock, EndWaitsForAFireRunningOnAnotherThread) {
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> fireDone{false};
    std::atomic<bool> doneAtEnd{false};
    auto clock = std::make_unique<ManualClock>();
    clock->schedule(clock->now() + 1s, [&] {
        entered.set_value();
        released.wait();
        fireDone = true;
    });
    std::thread advancer([manual = clock.get()] { manual->advance(1s); });
    entered.get_future().wait();
    std::thread ender([&] {
        clock.reset();
        doneAtEnd = fireDone.load();
    });
    // Lets the ender reach the clock's end before the fire may finish.
    std::this_thread::sleep_for(20ms);
    release.set_value();
    ender.join();
    advancer.join();
    EXPECT_TRUE(doneAtEnd) << "the clock ended while its fire function still ran";
}

// A driven queue calls its wake once until the next drain, runs no thread of
// its own, and a drain runs what was ready when it started, in order, as the
// queue's current work; later items wait for the next wake.
TEST(DrivenDispatchQueue, WakesOncePerDrainAndRunsOnlyWhatWasReady) {
    std::atomic<int> wakes{0};
    DispatchQueue queue("Driven", {.wake = [&] { ++wakes; }});
    std::vector<int> order;
    bool sawCurrent = true;
    for (int i = 0; i < 3; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            sawCurrent = sawCurrent && queue.isCurrent();
            if (i == 0) queue.async([&] { order.push_back(99); });
        });
    }
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_TRUE(order.empty()); // nothing runs without the loop
    queue.drain();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(wakes.load(), 2); // the item queued during the drain woke the loop again
    queue.drain();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 99}));
    EXPECT_TRUE(sawCurrent);
    EXPECT_FALSE(queue.isCurrent());
}

// A drain nested in an item (a modal loop) runs the items after it; the
// outer drain then finds them gone and ends.
TEST(DrivenDispatchQueue, NestedDrainRunsTheRestInOrder) {
    DispatchQueue queue("Driven", {.wake = [] {}});
    std::vector<std::string> order;
    queue.async([&] {
        order.push_back("modal opens");
        queue.drain();
        order.push_back("modal closes");
    });
    queue.async([&] { order.push_back("inside"); });
    queue.drain();
    EXPECT_EQ(order, (std::vector<std::string>{"modal opens", "inside", "modal closes"}));
}

// sync() from another thread waits for the loop to run the work; from the
// driving thread outside its items it runs what is queued first, then the
// work; from an item it is refused.
TEST(DrivenDispatchQueue, SyncWaitsForTheLoopOrRunsInOrderOnTheDriver) {
    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
    DispatchQueue queue("Driven", {.wake = [&] {
                                       std::lock_guard lock(mutex);
                                       ++wakes;
                                       woken.notify_all();
                                   }});
    auto fromWorker = std::async(std::launch::async, [&] { return queue.sync([&] { return queue.isCurrent(); }); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(woken.wait_for(lock, 10s, [&] { return wakes > 0; }));
    }
    EXPECT_EQ(fromWorker.wait_for(50ms), std::future_status::timeout);
    queue.drain();
    EXPECT_TRUE(fromWorker.get());

    std::vector<int> order;
    queue.async([&] { order.push_back(1); });
    queue.sync([&] { order.push_back(2); });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    queue.async([&] { EXPECT_THROW(queue.sync([] {}), std::logic_error); });
    queue.drain();
}
