// The dark-wake and Do Not Disturb monitors over an in-memory session.

#include "WexCore/SystemState/DNDMonitor.hpp"
#include "WexCore/SystemState/WCDarkWakeStateMonitor.hpp"
#include "WexCore/tests/SystemState/SystemStateFixture.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"

#include <future>
#include <vector>

namespace WexCore {
namespace {

using platform::session::SessionEvent;

// The monitor handles events on its own queue and publishes on the main queue, which the test
// drains by hand, so results have to be waited for.
class DarkWakeMonitorTest : public testing::MainQueueOnManualClock {
protected:
    // The state after the monitor's queue and then the main queue have run.
    std::vector<WCDarkWakeState> changesAfter(std::size_t count) {
        // Draining is part of the condition, as a state can reach the main queue at any moment
        // during the wait. The whole list is returned, so a surplus change already seen also fails
        // the comparison.
        EXPECT_TRUE(WexTesting::waitUntil([&] {
            drain();
            return seen.size() >= count;
        }, std::chrono::seconds(5)));
        return seen;
    }

    WCDarkWakeStateMonitor monitor{session};
    std::vector<WCDarkWakeState> seen;
    // Declared last, so the list exists before the observer can use it, and the observation is
    // cancelled before the list and the monitor are destroyed.
    WexBase::Cancellable token = monitor.observeCurrentState([this](const WCDarkWakeState& state) { seen.push_back(state); });
};

// Activating twice must not register twice, and a repeated sleep signal is no change: three events
// after activation give two states.
TEST_F(DarkWakeMonitorTest, SleepAndWakeFromLogindEachChangeTheStateOnce) {
    EXPECT_EQ(monitor.currentState(), WCDarkWakeState::userWake);
    session->send({SessionEvent::PrepareForSleep{true}}); // nothing before activate
    drain();
    monitor.activate();
    monitor.activate();
    session->send({SessionEvent::PrepareForSleep{true}});
    session->send({SessionEvent::PrepareForSleep{true}});
    session->send({SessionEvent::PrepareForSleep{false}});
    EXPECT_EQ(changesAfter(2), (std::vector<WCDarkWakeState>{WCDarkWakeState::sleeping, WCDarkWakeState::userWake}));
    EXPECT_EQ(monitor.currentState(), WCDarkWakeState::userWake);
}

// Invalidating is final: a later activate does not bring the session's events back, so only the
// state handed in directly is seen.
TEST_F(DarkWakeMonitorTest, ActivateAfterInvalidateStaysClosed) {
    monitor.activate();
    monitor.invalidate();
    monitor.activate();
    session->send({SessionEvent::PrepareForSleep{true}});
    drain();
    monitor.handlePowerEvent(WCDarkWakeState::darkWake); // the queue still classifies what reaches it
    EXPECT_EQ(changesAfter(1), std::vector<WCDarkWakeState>{WCDarkWakeState::darkWake});
}

TEST_F(DarkWakeMonitorTest, DoNotDisturbPublishesEveryUpdateAndEveryStartRegisters) {
    DNDMonitor dnd(session);
    std::vector<bool> updates;
    auto dndToken = dnd.observeIsDNDEnabled([&](const bool& on) { updates.push_back(on); });
    dnd.start();
    dnd.start();
    drain();
    session->send({SessionEvent::DoNotDisturbChanged{true}}); // heard by both registrations
    drain();
    EXPECT_TRUE(dnd.isDNDEnabled());
    // Each start publishes its reading, giving two times false; the single event then reaches both
    // registrations and gives two times true. Equal values are not filtered out.
    EXPECT_EQ(updates, (std::vector<bool>{false, false, true, true}));
}

// The in-memory session, delivering on a queue of its own, whose Do Not
// Disturb reading waits for the test once it is held.
class HeldReadingSession final : public platform::session::SystemSession {
public:
    std::optional<platform::session::SessionState> sessionState() const override { return inner->sessionState(); }
    std::vector<platform::session::Inhibitor> listInhibitors() const override { return inner->listInhibitors(); }
    bool isScreenSaverActive() const override { return inner->isScreenSaverActive(); }
    platform::session::DisplayPower displayPower() const override { return inner->displayPower(); }
    bool isDoNotDisturbEnabled() const override {
        if (held) {
            // Announces the reading before blocking, so the test knows that the session's thread
            // is inside. The wait is bounded, so a failing test cannot hang here for good.
            reading.push(true);
            EXPECT_EQ(released.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        }
        return inner->isDoNotDisturbEnabled();
    }
    WexBase::Cancellable observe(std::function<void(const SessionEvent&)> observer) override {
        return inner->observe(std::move(observer));
    }

    // Declared before inner, whose initialiser takes this queue; members are initialised in the
    // order of declaration.
    platform::dispatch::DispatchQueue events{"session events"};
    std::shared_ptr<platform::session::MemorySystemSession> inner =
        std::make_shared<platform::session::MemorySystemSession>(events);
    std::atomic<bool> held = false;
    // Mutable because the reading is a const method and still has to report to the test.
    mutable WexTesting::Inbox<bool> reading;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(DarkWakeMonitorTest, DoNotDisturbMonitorDestroyedDuringAReadingPublishesNothingAfterwards) {
    const auto held = std::make_shared<HeldReadingSession>();
    auto dnd = std::make_unique<DNDMonitor>(held);
    std::vector<bool> updates;
    auto dndToken = dnd->observeIsDNDEnabled([&](const bool& on) { updates.push_back(on); });
    dnd->start();
    drain();
    // Set only after the reading made by start has been published; that one must pass freely and
    // accounts for the single false expected at the end.
    held->held = true;
    held->inner->send({SessionEvent::DoNotDisturbChanged{true}});
    ASSERT_EQ(held->reading.waitFor(1).size(), 1u);
    // Destroyed on this thread while the session's thread is inside the reading.
    dnd.reset();
    held->release.set_value();
    // An empty block run synchronously returns after the work queued before it, so the released
    // reading has finished before the main queue is drained and the updates are compared.
    held->events.sync([] {});
    drain();
    EXPECT_EQ(updates, std::vector<bool>{false});
}

} // namespace
} // namespace WexCore
