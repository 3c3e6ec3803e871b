// The system state monitor over an in-memory session, on a main queue whose
// clock the tests move.

#include "WexCore/SystemState/DNDMonitor.hpp"
#include "WexCore/SystemState/WCDarkWakeStateMonitor.hpp"
#include "WexCore/SystemState/WCSystemStateMonitor.hpp"
#include "WexCore/tests/SystemState/SystemStateFixture.hpp"
#include "testing/DBusMock.hpp"

#include <functional>
#include <string>
#include <vector>

namespace WexCore {
namespace {

using platform::session::DisplayPower;
using platform::session::SessionEvent;
using platform::session::SessionState;
using namespace std::chrono_literals;

// The initialiser order must not leak into the text: {displayOff, sleep} still prints
// "(Sleep,Display Off)". The empty set prints as "()", never as an empty string.
TEST(SuppressionState, DescriptionListsTheMembersInTableOrder) {
    using S = SuppressionState;
    const struct {
        S state;
        const char* text;
    } cases[] = {
        {S::none, "()"},
        {S{S::displayOff, S::sleep}, "(Sleep,Display Off)"},
        {S{S::sleep, S::locked, S::lockScreenVisible, S::screenSaver, S::displayOff},
         "(Sleep,Locked,Lock Screen UI,Screen Saver,Display Off)"},
        {S(0x1 | 0x40 | 0x4), "(Locked)"}, // bits of no member add no word
    };
    // Both text forms are held to the same string, so a change to one has to be made in the other.
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.description(), c.text);
        EXPECT_EQ(c.state.debugDescription(), c.text);
    }
}

// The monitor is built from session, dnd and darkWake, so it is declared after them and destroyed
// before them. It is created, observed and released inside onMain, while tests send events from
// their own thread and drain so that the main queue catches up.
class SystemStateMonitorTest : public testing::MainQueueOnManualClock {
public:
    // The observers capture this, so their tokens go before the monitor, both on the main queue.
    // The table test also calls this by hand between cases; a second run finds no tokens and a
    // null monitor and does nothing. It leaves posted alone, so a caller that goes on must clear
    // it.
    void TearDown() override {
        onMain([&] { tokens.clear(); monitor.reset(); });
        drain();
    }

    void make() {
        onMain([&] { makeHere(); });
    }
    // On the main queue.
    void makeHere() {
        // Observers are added in the same main-queue block as the construction, so work that the
        // constructor queued cannot run before they are in place.
        monitor = std::make_unique<WCSystemStateMonitor>(session, dnd, darkWake);
        record();
    }
    // All seven streams write to one list, which lets a test check the order between streams as
    // well as the values. The single-state lines and the suppression line are separate posts, and
    // the latter can come much later.
    void record() {
        tokens.push_back(monitor->observeSuppressionState(
            [this](const SuppressionState& state) { posted.push_back("suppression " + state.description()); }));
        tokens.push_back(monitor->observeComputerSleepState(
            [this](const bool& value) { posted.push_back(std::string("sleep ") + (value ? "1" : "0")); }));
        tokens.push_back(monitor->observeScreenSaverState(
            [this](const bool& value) { posted.push_back(std::string("saver ") + (value ? "1" : "0")); }));
        tokens.push_back(monitor->observeScreenLockedState(
            [this](const bool& value) { posted.push_back(std::string("locked ") + (value ? "1" : "0")); }));
        tokens.push_back(monitor->observeLockScreenVisibleState(
            [this](const bool& value) { posted.push_back(std::string("lockscreen ") + (value ? "1" : "0")); }));
        tokens.push_back(monitor->observeSessionActiveState(
            [this](const bool& value) { posted.push_back(std::string("active ") + (value ? "1" : "0")); }));
        tokens.push_back(monitor->observeDoNotDisturbState(
            [this](const bool& value) { posted.push_back(std::string("dnd ") + (value ? "1" : "0")); }));
    }
    using MainQueueOnManualClock::advance;
    // Draining without moving the clock finishes the event and what it queued at the same instant,
    // so the next step starts from a settled monitor while timers stay pending.
    void send(SessionEvent event) {
        session->send(event);
        drain();
    }
    // The set is read on the main queue, where the monitor changes it. Writing to a local by
    // reference works because onMain returns after the block has run.
    SuppressionState suppression() {
        SuppressionState state;
        onMain([&] { state = monitor->currentSystemSuppressionState(); });
        return state;
    }

    DNDMonitor dnd{session};
    WCDarkWakeStateMonitor darkWake{session};
    std::unique_ptr<WCSystemStateMonitor> monitor;
    std::vector<WexBase::Cancellable> tokens;
    std::vector<std::string> posted;
};

// Single states post at once, while the suppression set waits for its group. In the first case
// sleep opens the group at 0 ms, display off joins at 200 ms, and the clock ends at 699 ms, past
// the close at 500 ms, so one line carries both. Had display off restarted the period, the close
// would fall at 700 ms and the line would be missing.
TEST_F(SystemStateMonitorTest, GroupsUpdatesBy500MillisecondsOrThree) {
    using Step = std::function<void(SystemStateMonitorTest&)>;
    // Steps run later, from the table, so the event and the duration are captured by value. The
    // fixture is passed in as t, and advance has to be public there because a derived test body
    // may not call a protected member through a reference to its base.
    const auto event = [](SessionEvent e) -> Step { return [e](SystemStateMonitorTest& t) { t.send(e); }; };
    const auto wait = [](std::chrono::milliseconds d) -> Step { return [d](SystemStateMonitorTest& t) { t.advance(d); }; };
    const SessionEvent sleep{SessionEvent::PrepareForSleep{true}};
    const SessionEvent displayOff{SessionEvent::DisplayPowerChanged{DisplayPower::off}};
    const SessionEvent saverOn{SessionEvent::ScreenSaverChanged{true}};
    const SessionEvent saverOff{SessionEvent::ScreenSaverChanged{false}};
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> posted;
    } cases[] = {
        {"sleep and display off within 500 ms: one suppression change",
         {event(sleep), wait(200ms), event(displayOff), wait(499ms)},
         {"sleep 1", "suppression (Sleep,Display Off)"}},
        {"the group closes 500 ms after its first update",
         {event(sleep), wait(499ms)},
         {"sleep 1"}},
        {"insert then remove in one group: no suppression change",
         {event(saverOn), wait(100ms), event(saverOff), wait(500ms)},
         {"saver 1", "saver 0"}},
        {"the third update closes the group at once",
         {event(sleep), event(displayOff), event(saverOn)},
         {"sleep 1", "saver 1", "suppression (Sleep,Screen Saver,Display Off)"}},
        {"an unknown display power changes nothing",
         {event({SessionEvent::DisplayPowerChanged{DisplayPower::unknown}}), wait(600ms)},
         {}},
    };
    // The cases share the session, the clock, dnd and darkWake; only the monitor is new. The clock
    // is not set back, so a case may rely on differences in time but not on absolute times.
    for (const auto& c : cases) {
        make();
        for (const auto& step : c.steps) step(*this);
        EXPECT_EQ(posted, c.posted) << c.name;
        TearDown();
        // Cleared after the teardown, when no observer is left that could add a line to the next
        // case.
        posted.clear();
    }
}

TEST_F(SystemStateMonitorTest, LockedAtLaunchStartsLockedAndPostsNothing) {
    // The state has to be set before make(), since the test is about what the monitor finds at
    // construction. The later 600 ms would be enough for a suppression group to close, had the
    // initial lock opened one.
    session->setSessionState(SessionState{.active = true, .lockedHint = true});
    make();
    EXPECT_EQ(suppression(), SuppressionState::locked);
    EXPECT_TRUE(monitor->isScreenLocked());
    advance(600ms);
    EXPECT_TRUE(posted.empty());
    // Active at launch is no event: the session counts as inactive until one.
    EXPECT_FALSE(monitor->isSessionActive());
}

// A Lock signal locks although the hint stays false, and a session change that repeats the hint
// does not undo it. The hint then goes to true, which posts nothing as the screen is already
// locked, and back to false, which unlocks.
TEST_F(SystemStateMonitorTest, LockSignalsCountUntilTheHintChanges) {
    make();
    send({SessionEvent::Lock{}});
    send({SessionEvent::SessionChanged{{.active = true, .lockedHint = false, .idleHint = true}}}); // hint unchanged
    advance(500ms);
    EXPECT_TRUE(monitor->isScreenLocked());
    send({SessionEvent::SessionChanged{{.active = true, .lockedHint = true}}});
    send({SessionEvent::SessionChanged{{.active = true, .lockedHint = false}}});
    advance(500ms);
    EXPECT_FALSE(monitor->isScreenLocked());
    EXPECT_EQ(posted, (std::vector<std::string>{"locked 1", "suppression (Locked)", "locked 0", "suppression ()"}));
}

// Visibility is derived from two states, so no event carries it: locking and then starting the
// saver turns it on, and stopping the saver alone turns it off.
TEST_F(SystemStateMonitorTest, TheLockScreenShowsWhileLockedWithTheScreenSaverOn) {
    make();
    send({SessionEvent::SessionChanged{{.active = true, .lockedHint = true}}});
    send({SessionEvent::ScreenSaverChanged{true}});
    EXPECT_TRUE(monitor->isLockScreenVisible());
    EXPECT_EQ(suppression(), (SuppressionState{SuppressionState::locked, SuppressionState::lockScreenVisible,
                                               SuppressionState::screenSaver}));
    send({SessionEvent::ScreenSaverChanged{false}});
    EXPECT_FALSE(monitor->isLockScreenVisible());
}

TEST_F(SystemStateMonitorTest, TheLockStateIsCorrected300MillisecondsAfterTheSessionBecomesActive) {
    session->setSessionState(SessionState{.active = false, .lockedHint = true});
    // Starting inactive makes the next change a real activation, which is what starts the 300 ms
    // wait.
    make();
    // The session comes back; it was unlocked elsewhere, as a read shows.
    session->send({SessionEvent::SessionChanged{{.active = true, .lockedHint = true}}});
    // The event said locked, but the stored state now says unlocked without any event, so the
    // correction can come only from a fresh read.
    session->setSessionState(SessionState{.active = true, .lockedHint = false});
    // advance drains before it moves the clock, so the activation is handled at 0 ms and the read
    // falls due at exactly 299 + 1 ms.
    advance(299ms);
    EXPECT_TRUE(monitor->isSessionActive());
    EXPECT_TRUE(monitor->isScreenLocked());
    advance(1ms);
    EXPECT_FALSE(monitor->isScreenLocked());
    // No suppression line is expected yet: the unlock at 300 ms opens a group that would close at
    // 800 ms.
    EXPECT_EQ(posted, (std::vector<std::string>{"active 1", "locked 0"}));
}

TEST_F(SystemStateMonitorTest, AScreenSaverStopThatWasMissedIsReadAgainOnWake) {
    make();
    send({SessionEvent::ScreenSaverChanged{true}});
    session->setScreenSaverActive(false); // its stop never arrives
    send({SessionEvent::PrepareForSleep{true}});
    // The end of sleep makes the monitor ask the session again, and the answer replaces the saver
    // state left over from the missed stop.
    send({SessionEvent::PrepareForSleep{false}});
    EXPECT_FALSE(monitor->isScreenSaverActive());
    advance(500ms);
    EXPECT_EQ(suppression(), SuppressionState::none);
}

TEST_F(SystemStateMonitorTest, DoNotDisturbOnAtConstructionArrivesOnALaterTurnOfTheMainQueue) {
    session->setDoNotDisturb(true);
    bool atConstruction = true;
    // Construction and the first read share one main-queue block. Nothing queued can run between
    // them, so the read sees the value from before the delivery.
    onMain([&] {
        makeHere();
        atConstruction = monitor->isDoNotDisturbEnabled();
    });
    EXPECT_FALSE(atConstruction);
    drain();
    EXPECT_TRUE(monitor->isDoNotDisturbEnabled());
    EXPECT_EQ(posted, std::vector<std::string>{"dnd 1"});
}

} // namespace
} // namespace WexCore
