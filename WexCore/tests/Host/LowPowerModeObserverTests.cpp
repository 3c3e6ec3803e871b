// The low-power mode observer against power-profiles-daemon played by
// python3-dbusmock on a private system bus.

#include "WexCore/Host/LowPowerModeObserver.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/power/HostPower.hpp"
#include "platform/power/HostPowerSources.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <thread>
#include <vector>

namespace WexCore {
namespace {

// Runs the observer against a mocked power-profiles daemon on a private system bus. A test changes
// the profile through its own D-Bus proxy; the observer sees the change through its monitor and
// calls the recorder, which appends to reports_ under lock_. reports() first lets the queue finish
// and then copies the list, so checks see the reports queued so far. The bus has to be up before
// the mock and the connection are made, and it is stopped after they are gone.
class LowPowerModeObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus_.emplace(folder_.path(), "", WexTesting::BusKind::system);
        mock_ = std::make_unique<WexTesting::DBusMock>("power_profiles_daemon", R"({"ActiveProfile": "power-saver"})",
                                                       WexTesting::BusKind::system);
        // The mock needs a moment to appear on the bus. The test expects its first report to be
        // true, so it must not start before power-saver can be read.
        ASSERT_TRUE(WexTesting::waitUntil([] { return platform::power::HostPower().isLowPowerModeEnabled(); }));
        connection_ = sdbus::createSystemBusConnection();
        proxy_ = sdbus::createProxy(*connection_, "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles");
    }
    void TearDown() override {
        // Released in reverse order of creation, so that no client is still connected when the bus
        // stops.
        proxy_.reset();
        connection_.reset();
        mock_.reset();
        EXPECT_TRUE(bus_->stop());
    }

    void setProfile(const std::string& profile) {
        proxy_->setProperty("ActiveProfile").onInterface("net.hadess.PowerProfiles").toValue(profile);
    }

    // The reports so far, after the queue has run what was queued.
    std::vector<bool> reports() {
        // The empty block runs after the reports already queued, so they are in the list when it
        // is copied.
        queue_.sync([] {});
        WexBase::UnfairLockGuard guard(lock_);
        return reports_;
    }

    std::function<void(bool)> recorder() {
        return [this](bool state) {
            WexBase::UnfairLockGuard guard(lock_);
            reports_.push_back(state);
        };
    }

    WexTesting::TemporaryFolder folder_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::unique_ptr<WexTesting::DBusMock> mock_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> proxy_;
    platform::dispatch::DispatchQueue queue_{"LowPowerModeObserverTest"};
    WexBase::UnfairLock lock_;
    std::vector<bool> reports_ WEX_GUARDED_BY(lock_);
};

TEST_F(LowPowerModeObserverTest, ReportsAtCreationActivationAndEachChange) {
    auto monitor = std::make_shared<platform::power::HostPowerMonitor>();
    LowPowerModeObserver observer(queue_, recorder(), {.monitor = monitor});
    EXPECT_TRUE(observer.currentState()) << "the state read at creation, at once";
    EXPECT_EQ(reports(), std::vector<bool>{true});
    observer.activate();
    // Activation reports again even though the state is unchanged, hence two equal entries.
    EXPECT_EQ(reports(), (std::vector<bool>{true, true}));

    setProfile("balanced");
    ASSERT_TRUE(WexTesting::waitUntil([&] { return reports().size() == 3; }));
    EXPECT_FALSE(observer.currentState());
    EXPECT_EQ(reports().back(), false);

    // Low power mode is off in both balanced and performance, so only the step to power-saver may
    // add the fourth report.
    setProfile("performance"); // still not power-saver: nothing to report
    setProfile("power-saver");
    ASSERT_TRUE(WexTesting::waitUntil([&] { return reports().size() == 4; }));
    EXPECT_EQ(reports(), (std::vector<bool>{true, true, false, true}));
    // Leaves time for a late or repeated report, which waitUntil alone would miss because it stops
    // as soon as the count is 4.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(reports().size(), 4u);
}

} // namespace
} // namespace WexCore
