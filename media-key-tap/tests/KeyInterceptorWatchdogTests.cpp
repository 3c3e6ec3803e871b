/*
 * Checks the watchdog that keeps an eye on the event tap: at each check it measures how long the
 * tap's callback has been running, and if that is tolerable it asks whether trust still holds. The
 * fixture's callbacks record checks, exits and lost trust in one block under a mutex, so the test
 * thread can wait for them on a condition variable. A test usually installs a tap, makes the
 * watchdog, advances the manual clock to a deadline, waits for the check to finish and the next
 * sleep to be armed, and then reads the counters. Skipping that last wait would let the clock move
 * before the watchdog sleeps.
 */
#include "media-key-tap/KeyInterceptorWatchdog.hpp"

#include "media-key-tap/tests/ControllerFixture.hpp"

#include "testing/LogLines.hpp"

#include <condition_variable>
#include <future>

namespace KeyInterceptor {
namespace {

using namespace std::chrono_literals;

// A watchdog on a manual clock over a controller with a fake tap. The trust
// check answers `trusted` unless a test makes it block.
class WatchdogTest : public ::testing::Test {
protected:
    // Each callback holds its own reference to this block, so it lives as long as a thread may
    // still be inside one. The mutex guards all fields. One condition variable serves blocked
    // callbacks and the waiting test alike, hence notify_all and a predicate on every wait.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        int checks = 0;
        int trustChecks = 0;
        int exits = 0;
        int trustLost = 0;
        bool trusted = true;
        bool blockTrust = false;
        // Presses block in the handler until the test ends.
        bool releaseHandler = false;
        // Starts as true, so a test that expects false passes only if the exit callback ran and
        // found no tap.
        bool tapPresentAtExit = true;
    };

    WatchdogTest()
        : factory(std::make_shared<platform::inputtap::FakeEventTapFactory>()),
          controller(KeyInterceptorController::create(
              factory,
              [shared = shared](const Press&) {
                  // Blocks the thread that delivers the press, which keeps the callback running
                  // while the manual clock moves on.
                  std::unique_lock lock(shared->mutex);
                  shared->changed.wait(lock, [&] { return shared->releaseHandler; });
              },
              clock)) {}

    ~WatchdogTest() override {
        {
            // Both blocks are lifted before anything is torn down; otherwise a thread still
            // waiting in the handler or the trust check would stay there.
            const std::lock_guard lock(shared->mutex);
            shared->blockTrust = false;
            shared->releaseHandler = true;
        }
        shared->changed.notify_all();
        watchdog.reset();
        controller->removeTap();
    }

    // Called by the tests and not by the constructor, so that they can first install a tap or make
    // the trust check block.
    void makeWatchdog() {
        watchdog = KeyInterceptorWatchdog::create(
            controller,
            [shared = shared] {
                std::unique_lock lock(shared->mutex);
                // Counted and announced before the wait, so a test can tell that a check is under
                // way while it hangs.
                ++shared->trustChecks;
                shared->changed.notify_all();
                shared->changed.wait(lock, [&] { return !shared->blockTrust; });
                return shared->trusted;
            },
            [shared = shared] {
                const std::lock_guard lock(shared->mutex);
                ++shared->trustLost;
            },
            {.clock = clock,
             .exit =
                 [shared = shared, controller = controller] {
                     // Unlike a real exit this returns, so the watchdog carries on and the test
                     // can inspect the state at that moment.
                     const std::lock_guard lock(shared->mutex);
                     ++shared->exits;
                     shared->tapPresentAtExit = controller->hasTap();
                 },
             .afterCheck =
                 [shared = shared] {
                     const std::lock_guard lock(shared->mutex);
                     ++shared->checks;
                     shared->changed.notify_all();
                 }});
        watchdog->start();
        // Until the first sleep is armed, advancing the clock would not wake it at the expected
        // time.
        clock.waitForPendingTimers(1);
    }

    // Advances to the next check (`step` must end on its deadline, so that
    // the next sleep starts there) and waits until it is done and the next
    // sleep is armed.
    void runCheck(platform::dispatch::Clock::Duration step = KeyInterceptorWatchdog::kCheckPeriod) {
        // Taken before the clock moves: read afterwards, it could already include the new check,
        // and the wait below would never end.
        int before;
        {
            const std::lock_guard lock(shared->mutex);
            before = shared->checks;
        }
        clock.advance(step);
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(lock, [&] { return shared->checks > before; });
        lock.unlock();
        clock.waitForPendingTimers(1);
    }

    // Copies one field out under the lock, chosen by member pointer.
    template <class T>
    T read(T Shared::*field) {
        const std::lock_guard lock(shared->mutex);
        return shared.get()->*field;
    }

    platform::dispatch::ManualClock clock;
    // Must stay declared ahead of the controller, whose initialiser copies this pointer into the
    // press handler.
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::shared_ptr<platform::inputtap::FakeEventTapFactory> factory;
    std::shared_ptr<KeyInterceptorController> controller;
    std::shared_ptr<KeyInterceptorWatchdog> watchdog;
};

TEST_F(WatchdogTest, StartTwiceIsOneThreadAndNoTapMeansNoCheck) {
    WexTesting::LogLines log;
    makeWatchdog();
    watchdog->start();
    EXPECT_EQ(log.linesHolding("Watchdog started"), 1u);
    // A check that finds no tap still counts as finished, or this call would not return.
    runCheck();
    runCheck();
    // One thread: one sleep armed, two checks, none of them asking for trust.
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    EXPECT_EQ(read(&Shared::checks), 2);
    EXPECT_EQ(read(&Shared::trustChecks), 0);
}

TEST_F(WatchdogTest, ToleratesOneSecondAndEndsTheProcessAfterLonger) {
    WexTesting::LogLines log;
    // Tests that post a press connect a host and select key type 0 first; those that only need a
    // tap to exist leave this out.
    controller->setHostConnected(true);
    controller->setInterceptedKeyTypes({0});
    controller->installTap();
    makeWatchdog();
    // Stays inside the first 0.5 s sleep, so the callback's start does not coincide with a check.
    clock.advance(240ms);
    // A press whose handler blocks: the callback starts at 0.24 s.
    factory->taps().back()->post(auxDown(0));
    while (!controller->callbackElapsedTime()) std::this_thread::yield();
    runCheck(260ms);   // at 0.5 s: 0.26 s
    runCheck();        // 0.76 s
    EXPECT_EQ(read(&Shared::trustChecks), 2);
    EXPECT_EQ(read(&Shared::exits), 0);
    runCheck();        // 1.26 s
    EXPECT_EQ(read(&Shared::exits), 1);
    EXPECT_FALSE(read(&Shared::tapPresentAtExit));
    // The measured 1.26 s are printed rounded to one decimal.
    EXPECT_EQ(log.linesHolding("Terminating the process because the event tap callback has been executing for 1.3s"), 1u)
        << testing::PrintToString(log.lines());
    // Still two: the third check ended the process without asking for trust.
    EXPECT_EQ(read(&Shared::trustChecks), 2);
}

TEST_F(WatchdogTest, ExactlyOneSecondIsTolerated) {
    controller->setHostConnected(true);
    controller->setInterceptedKeyTypes({0});
    controller->installTap();
    makeWatchdog();
    factory->taps().back()->post(auxDown(0));
    while (!controller->callbackElapsedTime()) std::this_thread::yield();
    // The press came at time zero, so the checks measure 0.5, 1.0 and 1.5 s. The second meets the
    // limit exactly and passes; only more than one second is fatal.
    runCheck();   // 0.5 s
    runCheck();   // 1.0 s
    EXPECT_EQ(read(&Shared::exits), 0);
    EXPECT_EQ(read(&Shared::trustChecks), 2);
    runCheck();   // 1.5 s
    EXPECT_EQ(read(&Shared::exits), 1);
}

TEST_F(WatchdogTest, TrustCheckThatHangsEndsTheProcess) {
    WexTesting::LogLines log;
    controller->installTap();
    {
        const std::lock_guard lock(shared->mutex);
        shared->blockTrust = true;
    }
    makeWatchdog();
    // Advances by hand because runCheck would wait for the check to finish, which cannot happen
    // before the time-out.
    clock.advance(KeyInterceptorWatchdog::kCheckPeriod);
    {
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(lock, [&] { return shared->trustChecks == 1; });
    }
    // The time-out's timer is armed; the sleep is not, the check still waits.
    clock.waitForPendingTimers(1);
    // One millisecond short of the 2 s limit; the next step reaches it.
    clock.advance(1999ms);
    EXPECT_EQ(read(&Shared::exits), 0);
    clock.advance(1ms);
    {
        std::unique_lock lock(shared->mutex);
        // The check finishes although the trust callback is still blocked, so the watchdog does
        // not wait for it after the time-out. The exit has been recorded by then.
        shared->changed.wait(lock, [&] { return shared->checks == 1; });
    }
    EXPECT_EQ(read(&Shared::exits), 1);
    EXPECT_FALSE(read(&Shared::tapPresentAtExit));
    EXPECT_TRUE(log.contains(
        "Terminating the process because the Accessibility permission check didn't complete within seconds(2)"));
}

TEST_F(WatchdogTest, LostTrustRemovesTheTapAndTellsTheService) {
    WexTesting::LogLines log;
    controller->installTap();
    makeWatchdog();
    runCheck();
    EXPECT_TRUE(controller->hasTap());
    {
        const std::lock_guard lock(shared->mutex);
        shared->trusted = false;
    }
    runCheck();
    EXPECT_FALSE(controller->hasTap());
    EXPECT_EQ(read(&Shared::trustLost), 1);
    // Lost trust costs the tap but not the process.
    EXPECT_EQ(read(&Shared::exits), 0);
    EXPECT_TRUE(log.contains("Accessibility permission is gone, removing the event tap"));
    EXPECT_TRUE(log.contains("Event tap removed"));
    // No tap now: the next check asks nothing.
    runCheck();
    // Three checks ran, but only the two that found a tap asked for trust.
    EXPECT_EQ(read(&Shared::trustChecks), 2);
}

TEST_F(WatchdogTest, StopEndsTheThreadForGood) {
    WexTesting::LogLines log;
    makeWatchdog();
    watchdog->stop();
    watchdog->start();
    // The thread was joined and none started again.
    EXPECT_EQ(log.linesHolding("Watchdog started"), 1u);
    // The clock has not moved, so no check was due, and stopping does not run a last one.
    EXPECT_EQ(read(&Shared::checks), 0);
}

TEST_F(WatchdogTest, TheControllersStopWaitsForItsTapThreadWithinTheBound) {
    controller->setHostConnected(true);
    controller->setInterceptedKeyTypes({0});
    controller->installTap();
    const auto tap = factory->taps().back();
    // A press whose handler blocks: the tap thread cannot end.
    tap->post(auxDown(0));
    while (!controller->callbackElapsedTime()) std::this_thread::yield();
    EXPECT_FALSE(controller->stop(50ms));
    // The controller lets go of the tap even when its thread misses the bound, so a false result
    // speaks of the thread alone.
    EXPECT_FALSE(controller->hasTap());
    {
        const std::lock_guard lock(shared->mutex);
        shared->releaseHandler = true;
    }
    shared->changed.notify_all();
    // Released, the thread ends: the stop confirms it.
    EXPECT_TRUE(controller->stop(30s));
    EXPECT_FALSE(tap->isRunning());
}

} // namespace
} // namespace KeyInterceptor
