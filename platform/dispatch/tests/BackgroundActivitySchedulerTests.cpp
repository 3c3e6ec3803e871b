/*
 * Checks when a scheduler fires by moving a ManualClock by hand, so that intervals of seconds or
 * hours take no real time. The scheduled block only stores its completion handler in Firings,
 * under a mutex, so it may run on another thread. Tests therefore wait for an expected firing with
 * waitFor() before they complete it or move on.
 */
#include "platform/dispatch/BackgroundActivityScheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace platform::dispatch;
using namespace std::chrono_literals;
using Result = BackgroundActivityScheduler::Result;

namespace {

// Counts firings and keeps each completion for the test to call, or not.
class Firings {
public:
    BackgroundActivityScheduler::Block block() {
        return [this](BackgroundActivityScheduler::CompletionHandler completion) {
            const std::lock_guard lock(mutex_);
            completions_.push_back(std::move(completion));
            changed_.notify_all();
        };
    }
    // Waits (bounded) for n firings in all.
    bool waitFor(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return completions_.size() >= n; });
    }
    std::size_t count() {
        const std::lock_guard lock(mutex_);
        return completions_.size();
    }
    void complete(std::size_t index, Result result) {
        BackgroundActivityScheduler::CompletionHandler completion;
        {
            const std::lock_guard lock(mutex_);
            // Copied here and called after the lock is released, since a completion that fired the
            // block on this thread would lock mutex_ again. at() throws if that firing has not
            // come yet.
            completion = completions_.at(index);
        }
        completion(result);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<BackgroundActivityScheduler::CompletionHandler> completions_;
};

} // namespace

TEST(BackgroundActivityScheduler, RepeatsEveryIntervalWhateverTheCompletionsSay) {
    ManualClock clock;
    Firings firings;
    // Declared after clock and firings so that it is destroyed first: its block holds a pointer to
    // firings.
    BackgroundActivityScheduler scheduler("org.example.Refresh", {.clock = clock});
    scheduler.setInterval(30);
    scheduler.setTolerance(15);
    scheduler.setRepeats(true);
    scheduler.schedule(firings.block());

    clock.advance(29s);
    EXPECT_EQ(firings.count(), 0u);
    clock.advance(1s);
    // The tolerance of 15 moves nothing here: firings are expected at 30, 60 and 90 s.
    ASSERT_TRUE(firings.waitFor(1));
    // The first completion never comes; the second says deferred.
    clock.advance(30s);
    ASSERT_TRUE(firings.waitFor(2));
    firings.complete(1, Result::deferred);
    clock.advance(30s);
    ASSERT_TRUE(firings.waitFor(3));
    // Exactly one timer is left: the deferred completion added no second one beside the repeat.
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
}

TEST(BackgroundActivityScheduler, ADueFiringRunsOnceWhenTheClockJumpsPastIt) {
    // A jump of the boot-time clock is what a wake from sleep looks like.
    ManualClock clock;
    Firings firings;
    BackgroundActivityScheduler scheduler("org.example.Refresh", {.clock = clock});
    scheduler.setInterval(30);
    scheduler.schedule(firings.block());
    // An hour spans 120 intervals of 30 s, yet only one firing is expected.
    clock.advance(1h);
    ASSERT_TRUE(firings.waitFor(1));
    EXPECT_EQ(clock.pendingTimerCount(), 0u) << "a one-off activity fires once";
    // Deferred: it runs again an interval later.
    firings.complete(0, Result::deferred);
    clock.advance(30s);
    ASSERT_TRUE(firings.waitFor(2));
    firings.complete(1, Result::finished);
    // After a finished result no retry is due, so another hour must leave the count at 2.
    clock.advance(1h);
    EXPECT_EQ(firings.count(), 2u);
}

TEST(BackgroundActivityScheduler, InvalidateStopsLaterFiringsAndDeferPolicyIsReadByTheBlock) {
    ManualClock clock;
    Firings firings;
    std::atomic<bool> busy{false};
    auto scheduler = std::make_unique<BackgroundActivityScheduler>(
        "org.example.Refresh", BackgroundActivityScheduler::Options{.clock = clock, .shouldDefer = [&] { return busy.load(); }});
    EXPECT_FALSE(scheduler->shouldDefer());
    // The policy is asked on each call, so a change of busy after construction must show at once.
    busy = true;
    EXPECT_TRUE(scheduler->shouldDefer());
    scheduler->setInterval(10);
    scheduler->setRepeats(true);
    scheduler->schedule(firings.block());
    scheduler->invalidate();
    EXPECT_TRUE(scheduler->isInvalidated());
    clock.advance(1min);
    // Scheduling again after invalidate() must have no effect: a minute, six intervals of 10 s,
    // passes with no firing and no timer.
    scheduler->schedule(firings.block());
    clock.advance(1min);
    EXPECT_EQ(firings.count(), 0u);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);

    // Destroying a scheduled one stops it too.
    auto second = std::make_unique<BackgroundActivityScheduler>("org.example.Other",
                                                                BackgroundActivityScheduler::Options{.clock = clock});
    second->setInterval(10);
    second->schedule(firings.block());
    // Both schedulers report to the same firings, whose count is still 0, so a firing from this
    // one would show below.
    second.reset();
    clock.advance(1min);
    EXPECT_EQ(firings.count(), 0u);
}
