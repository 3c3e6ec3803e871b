/*
 * Tests the two ways in which the runtime asks its process to end: status 0 when the host leaves
 * and status 1 when the watchdog finds a permission check stuck. Both tests first bring the
 * runtime to a working tap through startTapping, then cause the end and read the status from an
 * inbox. A mutex and condition variable are shared between the test and the trust callback, so
 * that a test can block a check, see that it has begun and let it go again.
 */
#include "media-key-tap/KeyInterceptorRuntime.hpp"

#include "media-key-tap/tests/TestHost.hpp"

#include "platform/inputtap/TestSupport/FakeEventTap.hpp"
#include "platform/xpc/LoopbackBus.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace KeyInterceptor {
namespace {

using namespace std::chrono_literals;
using platform::xpc::XPCObject;

// The runtime over a fake tap with a test host on a loopback bus; the ends
// it asks for are recorded instead of ending the test. The trust check
// answers at once until a test makes it hang; the service's timers and the
// watchdog run on manual clocks.
struct RuntimeHarness {
    RuntimeHarness()
        : runtime({.service = {.tapFactory = factory,
                               .trust = KeyInterceptorTrust{[this](bool) { return trust(); }, [] { return -1; }},
                               .clock = serviceClock,
                               .watchdog = {.clock = watchdogClock},
                               .watchInputDevices = false},
                   .hostLink = {.transport = bus->transportFactory()},
                   .exit = [this](int status) { exits.push(status); }}) {}
    ~RuntimeHarness() {
        // A check still held in trust could keep stop waiting for it, so it is let go first. This
        // also covers a test that ended early with hang set.
        release();
        runtime.stop();
    }

    bool trust() {
        std::unique_lock lock(mutex);
        // Counted and announced before the wait, so a test can tell that a check is inside even
        // though it has not returned.
        ++trustChecks;
        changed.notify_all();
        changed.wait(lock, [&] { return !hang; });
        return true;
    }
    // May be called again when nothing hangs, as happens when a test releases and the destructor
    // follows.
    void release() {
        {
            const std::lock_guard lock(mutex);
            hang = false;
        }
        changed.notify_all();
    }
    // Started, attached and tapping key type 0.
    void startTapping() {
        runtime.start();
        host.received.waitUntil([](const std::vector<HostMessage>& messages) {
            return std::any_of(messages.begin(), messages.end(),
                               [](const HostMessage& m) { return m.member == "eventTapStatusDidChange:"; });
        });
        host.agent().send("setInterceptedKeyTypes:", {XPCObject::array({XPCObject::int64(0)})});
        host.settle();
        ASSERT_EQ(factory->taps().size(), 1u);
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool hang = false;
    int trustChecks = 0;
    platform::dispatch::ManualClock serviceClock;
    platform::dispatch::ManualClock watchdogClock;
    std::shared_ptr<platform::inputtap::FakeEventTapFactory> factory =
        std::make_shared<platform::inputtap::FakeEventTapFactory>();
    std::shared_ptr<platform::xpc::LoopbackBus> bus = platform::xpc::LoopbackBus::create();
    TestHost host{bus->transportFactory()};
    WexTesting::Inbox<int> exits;
    // Declared last because its callbacks and options use the members above: it is built after
    // them and destroyed before them.
    KeyInterceptorRuntime runtime;
};

TEST(KeyInterceptorRuntime, TheHostsEndAsksForStatusZeroAndTheStopEndsTheTapThread) {
    RuntimeHarness harness;
    harness.startTapping();
    // Kept so that the tap's thread can still be asked about once the runtime has stopped.
    const auto tap = harness.factory->taps().back();
    harness.host.leave();
    EXPECT_EQ(harness.exits.waitFor(1), std::vector<int>{0});
    EXPECT_TRUE(harness.runtime.stop());
    EXPECT_FALSE(tap->isRunning());
    // Read again after stop: an orderly stop must not ask for a second exit.
    EXPECT_EQ(harness.exits.values(), std::vector<int>{0});
}

TEST(KeyInterceptorRuntime, AWatchdogThatFiresAsksForStatusOne) {
    RuntimeHarness harness;
    harness.startTapping();
    int before = 0;
    {
        const std::lock_guard lock(harness.mutex);
        harness.hang = true;
        // Taken under the same lock that sets hang, so any check counted beyond this number will
        // block. With 1 check so far, the wait below ends at the second.
        before = harness.trustChecks;
    }
    // The next check asks for the permission, which does not answer in time.
    harness.watchdogClock.waitForPendingTimers(1);
    harness.watchdogClock.advance(KeyInterceptorWatchdog::kCheckPeriod);
    {
        std::unique_lock lock(harness.mutex);
        // Time may go on to the time-out only when the check has really started, since the
        // time-out measures that check.
        harness.changed.wait(lock, [&] { return harness.trustChecks > before; });
    }
    harness.watchdogClock.waitForPendingTimers(1);
    harness.watchdogClock.advance(KeyInterceptorWatchdog::kTrustCheckTimeout);
    EXPECT_EQ(harness.exits.waitFor(1), std::vector<int>{1});
    // The tap must be gone by the time the exit is asked for, even with the permission check still
    // blocked.
    EXPECT_TRUE(harness.factory->taps().back()->invalidationCount() > 0);
    // The hung check has to return before stop can be expected to succeed.
    harness.release();
    EXPECT_TRUE(harness.runtime.stop());
}

} // namespace
} // namespace KeyInterceptor
