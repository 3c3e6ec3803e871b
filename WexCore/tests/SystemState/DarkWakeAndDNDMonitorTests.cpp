// The dark-wake and Do Not Disturb monitors over an in-memory session.

#include "WexCore/SystemState/DNDMonitor.hpp"
#include "WexCore/SystemState/WCDarkWakeStateMonitor.hpp"
#include "WexCore/tests/SystemState/SystemStateFixture.hpp"
#include "testing/DBusMock.hpp"

#include <vector>

namespace WexCore {
namespace {

using platform::session::SessionEvent;

class DarkWakeMonitorTest : public testing::MainQueueOnManualClock {
protected:
    // The state after the monitor's queue and then the main queue have run.
    std::vector<WCDarkWakeState> changesAfter(std::size_t count) {
        EXPECT_TRUE(WexTesting::waitUntil([&] {
            drain();
            return seen.size() >= count;
        }, std::chrono::seconds(5)));
        return seen;
    }

    WCDarkWakeStateMonitor monitor{session};
    std::vector<WCDarkWakeState> seen;
    WexBase::Cancellable token = monitor.observeCurrentState([this](const WCDarkWakeState& state) { seen.push_back(state); });
};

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
    EXPECT_EQ(updates, (std::vector<bool>{false, false, true, true}));
}

} // namespace
} // namespace WexCore
