// The ZorPlay receiver monitor with injected providers, on a main queue whose
// clock the tests move.

#include "WexCore/SystemState/WCZorPlayReceiverStateMonitor.hpp"
#include "WexCore/tests/SystemState/SystemStateFixture.hpp"
#include "platform/session/SessionEvent.hpp"
#include "testing/LogLines.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace WexCore {
namespace {

using Monitor = WCZorPlayReceiverStateMonitor;
using platform::session::Inhibitor;
using platform::session::SessionEvent;
using WexBase::Value;
using namespace std::chrono_literals;

// Builds the value a snapshot holds for one process id: an array of assertion dictionaries.
Value assertions(std::initializer_list<Value::Dictionary> list) {
    Value::Array array;
    for (const auto& entry : list) array.push_back(Value(entry));
    return Value(array);
}

// The defaults give an assertion that counts, so a test can spoil one field and keep the others
// right. Level and type are passed as Value so that a wrong kind, such as the string "255", can be
// tried too.
Value::Dictionary zorPlay(Value level = Value(std::int64_t(255)), Value type = Value("PreventUserIdleDisplaySleep")) {
    return {{"AssertName", Value("ZorPlay active")}, {"AssertType", type}, {"AssertLevel", level}};
}

// Each false case departs from the first one in a single respect: the process, the level, the type
// or the container. The dictionary without type and level in "second of two" must be passed over
// without ending the search. In the last case (1 << 32) + 42 is 4294967338, whose low 32 bits are
// 42, and so it matches the receiver.
TEST(ZorPlayReceiverRule, OnlyTheReceiversActiveDisplaySleepAssertionCounts) {
    const struct {
        const char* name;
        Monitor::Snapshot snapshot;
        std::set<std::int32_t> receivers;
        bool receiving;
    } cases[] = {
        {"held by the receiver", {{42, assertions({zorPlay()})}}, {42}, true},
        {"no receiver process", {{42, assertions({zorPlay()})}}, {}, false},
        {"level 0", {{42, assertions({zorPlay(Value(std::int64_t(0)))})}}, {42}, false},
        {"another process", {{43, assertions({zorPlay()})}}, {42}, false},
        {"level of another type", {{42, assertions({zorPlay(Value("255"))})}}, {42}, false},
        {"another assertion type", {{42, assertions({zorPlay(Value(std::int64_t(255)), Value("PreventSystemSleep"))})}}, {42}, false},
        {"not an array", {{42, Value(zorPlay())}}, {42}, false},
        {"second of two", {{42, assertions({{{"AssertName", Value("other")}}, zorPlay()})}}, {42}, true},
        {"pid beyond 32 bits wraps as the rule reads it", {{(std::int64_t(1) << 32) + 42, assertions({zorPlay()})}}, {42}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(Monitor::isReceiving(c.snapshot, c.receivers), c.receiving) << c.name;
}

// An inhibitor counts when the colon-separated what includes idle, the mode is block and why
// carries the expected name. "sleep:idle" passes, while "sleep:handle-lid-switch" lacks idle and
// fails even though it blocks.
TEST(ZorPlayReceiverRule, LogindsInhibitorsMapToAssertions) {
    const struct {
        Inhibitor inhibitor;
        bool receiving;
    } cases[] = {
        {{.what = "sleep:idle", .who = "player", .why = "ZorPlay active", .mode = "block", .pid = 42}, true},
        {{.what = "idle", .who = "player", .why = "ZorPlay active", .mode = "delay", .pid = 42}, false},
        {{.what = "sleep:handle-lid-switch", .who = "player", .why = "ZorPlay active", .mode = "block", .pid = 42}, false},
        {{.what = "idle", .who = "player", .why = "Playing", .mode = "block", .pid = 42}, false},
    };
    // The mapping is checked through the rule and not by its output: the inhibitor's pid 42 must
    // come out as the snapshot key, or the receiver set {42} would not match.
    for (const auto& c : cases) {
        EXPECT_EQ(Monitor::isReceiving(Monitor::snapshotFromInhibitors({c.inhibitor}), {42}), c.receiving)
            << c.inhibitor.what << " " << c.inhibitor.mode << " " << c.inhibitor.why;
    }
}

TEST(ZorPlayReceiverRule, ProcessesAreFoundByTheirExecutable) {
    // The test program serves as the process to find, since its executable path and pid are known
    // without starting another one. A missing process directory has to give an empty set, not an
    // exception.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_TRUE(Monitor::processesRunning(self).contains(::getpid()));
    EXPECT_TRUE(Monitor::processesRunning("/nonexistent/ControlCenter").empty());
    EXPECT_TRUE(Monitor::processesRunning(self, "/nonexistent/proc").empty());
}

// Tests change snapshot, failure and disabled, and the injected providers read them at the moment
// of the call. A change therefore has no effect until the monitor evaluates again, through a poll,
// a refresh or a session event.
class ZorPlayMonitorTest : public testing::MainQueueOnManualClock {
protected:
    void TearDown() override {
        // The observer and the providers capture this, so the token is cancelled first and the
        // monitor is gone before the fixture's fields are.
        onMain([&] {
            token.cancel();
            monitor.reset();
        });
    }
    // The monitor is not activated here. Tests do that themselves after the observer is
    // registered, so the first evaluation's change is recorded too.
    void make() {
        onMain([&] {
            monitor = std::make_unique<Monitor>(session, Monitor::Options{
                .assertionsSnapshotProvider =
                    [this] {
                        // Counted before the failure check, so a read that throws counts as well.
                        ++reads;
                        if (failure) throw Monitor::AssertionsSnapshotError(*failure);
                        return snapshot;
                    },
                .controlCenterProcessIdentifierProvider = [] { return std::set<std::int32_t>{42}; },
                .monitoringDisabledProvider = [this] { return disabled; },
            });
            token = monitor->observeState([this](const bool& value) { changes.push_back(value); });
        });
    }
    // Sets what the next read will return and does not tell the monitor. Off is an empty map, with
    // no entry for pid 42.
    void receive(bool on) { snapshot = on ? Monitor::Snapshot{{42, assertions({zorPlay()})}} : Monitor::Snapshot{}; }

    Monitor::Snapshot snapshot;
    std::optional<std::string> failure;
    bool disabled = false;
    // Stands for the number of evaluations that got as far as the snapshot, which is how tests
    // tell polling from silence.
    int reads = 0;
    std::unique_ptr<Monitor> monitor;
    WexBase::Cancellable token;
    std::vector<bool> changes;
};

// Reception itself keeps the polling alive. The end is noticed at the 500 ms poll and not at 499
// ms, and that same evaluation stops the timer: two further seconds, room for four polls, add no
// read.
TEST_F(ZorPlayMonitorTest, PollsWhileReceivingAndNoticesTheEnd) {
    receive(true);
    make();
    monitor->activate();
    drain();
    EXPECT_TRUE(monitor->isReceivingZorPlay());
    EXPECT_TRUE(monitor->isPolling());
    receive(false);
    advance(499ms);
    EXPECT_TRUE(monitor->isReceivingZorPlay());
    advance(1ms);
    EXPECT_FALSE(monitor->isReceivingZorPlay());
    EXPECT_FALSE(monitor->isPolling());
    const int readsWhenStopped = reads;
    advance(2s);
    EXPECT_EQ(reads, readsWhenStopped);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// With nothing received, the scope is the only reason to poll. Reads go 1 on activation, 2 on
// switching on, 3 after 500 ms; switching off neither reads nor leaves a timer behind.
TEST_F(ZorPlayMonitorTest, ScopedPollingEvaluatesAtOnceOnlyWhenSwitchedOn) {
    make();
    monitor->activate();
    drain();
    EXPECT_EQ(reads, 1);
    monitor->setScopedPollingActive(true);
    drain();
    EXPECT_EQ(reads, 2);
    monitor->setScopedPollingActive(true); // already on: nothing
    drain();
    EXPECT_EQ(reads, 2);
    advance(500ms);
    EXPECT_EQ(reads, 3);
    monitor->setScopedPollingActive(false);
    advance(1s);
    EXPECT_EQ(reads, 3);
}

// The edge from idle to not idle triggers the read. Going idle does not, so the count stays at 1
// until the user is back.
TEST_F(ZorPlayMonitorTest, TheUsersReturnFromIdleRefreshes) {
    make();
    monitor->activate();
    drain();
    session->send({SessionEvent::SessionChanged{{.active = true, .idleHint = true}}});
    drain();
    EXPECT_EQ(reads, 1);
    receive(true);
    session->send({SessionEvent::SessionChanged{{.active = true, .idleHint = false}}});
    drain();
    EXPECT_EQ(reads, 2);
    EXPECT_TRUE(monitor->isReceivingZorPlay());
}

// Two refreshes while disabled must give one log line and one false, so the monitor has to
// remember that it has already shut down.
TEST_F(ZorPlayMonitorTest, TheOffSwitchEndsReceptionOnceAndSwitchedOffAgainRegistersAnew) {
    WexTesting::LogLines logs;
    receive(true);
    make();
    monitor->activate();
    drain();
    disabled = true;
    monitor->refresh();
    monitor->refresh();
    drain();
    EXPECT_FALSE(monitor->isReceivingZorPlay());
    EXPECT_FALSE(monitor->isPolling());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    const auto lines = logs.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ZorPlay receiver monitoring disabled by WMDisableZorPlayReceiverMonitoring"), 1);

    // Off again: the next evaluation registers the user-activity observation again.
    disabled = false;
    monitor->refresh();
    drain();
    // Taken after the drain, because the refresh reads once by itself. The return from idle must
    // then add exactly one: a missing observation would leave the count unchanged.
    const int before = reads;
    session->send({SessionEvent::SessionChanged{{.active = true, .idleHint = true}}});
    session->send({SessionEvent::SessionChanged{{.active = true, .idleHint = false}}});
    drain();
    EXPECT_EQ(reads, before + 1);
}

// The same text failing twice in a row gives one line. A successful read in between makes the
// monitor forget it, so the next failure with that text is reported again and the count becomes 2.
TEST_F(ZorPlayMonitorTest, EachDistinctSnapshotFailureIsReportedOnce) {
    WexTesting::LogLines logs;
    receive(true);
    make();
    monitor->activate();
    drain();
    // Fetches the log anew on each call, so the same lambda gives the count before and after the
    // recovery.
    const auto failures = [&] {
        const auto lines = logs.lines();
        return std::count(lines.begin(), lines.end(), "Failed to read power assertions: ListInhibitors failed");
    };
    failure = "ListInhibitors failed";
    monitor->refresh();
    monitor->refresh();
    drain();
    EXPECT_EQ(failures(), 1);
    EXPECT_TRUE(monitor->isReceivingZorPlay()); // a failure keeps the answer
    failure.reset();
    monitor->refresh();
    drain();
    failure = "ListInhibitors failed";
    monitor->refresh();
    drain();
    EXPECT_EQ(failures(), 2);
}

} // namespace
} // namespace WexCore
