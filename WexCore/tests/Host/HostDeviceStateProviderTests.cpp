// The host device state provider on a manual clock, with scripted power
// sources and change signals.

#include "WexCore/Host/HostDeviceStateProvider.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/power/HostPowerSources.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace WexCore {
namespace {

using WexBase::Value;
using WexFoundation::Battery;
using WexFoundation::Device;

// Drives a host device state provider through a fixture that stands in for its power-source
// reader, change signal, low-power query and clock. A test scripts a reading in sources_,
// activates the provider, raises a signal and advances the manual clock; the provider then reads
// on its own queue, and the outcome shows in its current state, its device record or an observer.
// The readings and the stored callback are shared with that queue, so lock_ guards them. signal()
// needs a registered callback, so tests activate first. A last test calls the static reader
// directly, without the fixture.
Value::Dictionary batteryAt(std::int64_t level, const char* state = "Battery Power") {
    return Value::Dictionary{{"Is Present", true},        {"Type", "InternalBattery"},
                             {"Power Source State", state}, {"Max Capacity", std::int64_t{100}},
                             {"Current Capacity", level},   {"Hardware Serial Number", "BATSERIAL"}};
}

class HostDeviceStateProviderTest : public ::testing::Test {
protected:
    // The closures handed to the provider capture this and reach into the fixture's members, so
    // the provider is made in the constructor body, once those members exist.
    HostDeviceStateProviderTest() {
        provider_ = HostDeviceStateProvider::make({
            .queue = queue_,
            .mainQueue = main_,
            .makeCurrent = [] { return HostDevice{"HOST1", "Desk", "Laptop", "Model1", 0,
                                                  WexFoundation::WCBluetoothAddress::invalid(), std::nullopt}; },
            .readPowerSources =
                [this] {
                    // Counted before the reading is copied, so a scripted failure (nullopt) counts
                    // as a read too.
                    ++reads_;
                    WexBase::UnfairLockGuard guard(lock_);
                    return sources_;
                },
            .observePowerSources =
                [this](std::function<void()> changed) {
                    WexBase::UnfairLockGuard guard(lock_);
                    signal_ = std::move(changed);
                    // Cancelling clears the stored callback, so a later signal() fails its
                    // assertion instead of calling into a provider that has stopped observing.
                    return WexBase::Cancellable([this] {
                        WexBase::UnfairLockGuard guard(lock_);
                        signal_ = nullptr;
                    });
                },
            .isLowPowerModeEnabled = [] { return false; },
            .monitor = std::make_shared<platform::power::HostPowerMonitor>(
                platform::power::HostPowerMonitor::Options{.sources = {.powerSupplyRoot = folder_.path(), .useSystemBus = false},
                                                           .clock = &monitorClock_}),
            .showUPS = false,
        });
    }

    void setSources(HostDeviceStateProvider::PowerSourceList sources) {
        WexBase::UnfairLockGuard guard(lock_);
        sources_ = std::move(sources);
    }

    // One change signal, taken in by the provider's queue.
    void signal() {
        // The callback is copied out under the lock and called after the lock is released, because
        // the scripted reader takes the same lock and would block if the call led back to it.
        std::function<void()> changed;
        {
            WexBase::UnfairLockGuard guard(lock_);
            changed = signal_;
        }
        ASSERT_TRUE(changed);
        changed();
        drain();
    }

    void drain() {
        // A sync returns once the blocks queued before it have run, but those blocks may queue
        // further ones. Three passes let such a chain finish on the provider's queue before the
        // main queue, where it may publish, is drained in turn.
        for (int hop = 0; hop < 3; ++hop) queue_.sync([] {});
        main_.sync([] {});
        main_.sync([] {});
    }

    // Advances the clock and lets the refresh it starts run and publish.
    void advance(std::chrono::milliseconds duration) {
        clock_.advance(duration);
        drain();
    }

    // Activates and lets the two low-power reports' refresh pass.
    void activate() {
        provider_->activate();
        // Drained before the clock moves, so that the refresh timer is already set and the
        // following 100 ms count towards it.
        drain();
        advance(std::chrono::milliseconds(100));
        // Reads made during activation are forgotten, so the tests count from zero.
        reads_ = 0;
    }

    WexTesting::TemporaryFolder folder_;
    platform::dispatch::ManualClock clock_;
    // The monitor has a clock of its own that no test advances, so moving clock_ drives the
    // provider's timers without touching the monitor.
    platform::dispatch::ManualClock monitorClock_;
    platform::dispatch::DispatchQueue queue_{"HostDeviceStateProviderTest", {.clock = &clock_}};
    platform::dispatch::DispatchQueue main_{"HostDeviceStateProviderTest.main"};
    WexBase::UnfairLock lock_;
    // Starts as an empty list, which is a successful read that found no source; nullopt would mean
    // that the read failed.
    HostDeviceStateProvider::PowerSourceList sources_ WEX_GUARDED_BY(lock_) = std::vector<Value::Dictionary>{};
    std::function<void()> signal_ WEX_GUARDED_BY(lock_);
    std::atomic<int> reads_{0};
    // Declared last and therefore released first, while the lock, queues and clocks its callbacks
    // use still exist.
    std::shared_ptr<HostDeviceStateProvider> provider_;
};

TEST_F(HostDeviceStateProviderTest, ABatteryIsPublishedOnActivation) {
    setSources(std::vector{batteryAt(40)});
    EXPECT_EQ(provider_->currentState(), std::nullopt);
    EXPECT_TRUE(provider_->currentHostDevice().batteries.empty()) << "no power data before activation";
    activate();
    const auto device = provider_->currentHostDevice();
    ASSERT_EQ(device.batteries.size(), 1u);
    EXPECT_EQ(device.batteries.front().position(), Battery::Position::main);
    // 40 of a maximum of 100 gives 0.4.
    EXPECT_DOUBLE_EQ(device.batteries.front().level(), 0.4);
    EXPECT_EQ(provider_->currentState(), device);
    EXPECT_EQ(provider_->getOrGenerateCurrentHostID().id, "HOST1");
    EXPECT_FALSE(provider_->getOrGenerateCurrentHostID().isNew);
    EXPECT_EQ(provider_->currentHostDeviceIdentity("ignored").userGivenName, "Desk");
}

// With the default empty list there is no state to publish, yet the host device itself can still
// be asked for and simply has no batteries.
TEST_F(HostDeviceStateProviderTest, ADesktopWithoutPowerSourcesPublishesNothing) {
    activate();
    EXPECT_EQ(provider_->currentState(), std::nullopt);
    EXPECT_TRUE(provider_->currentHostDevice().batteries.empty());
}

TEST_F(HostDeviceStateProviderTest, BurstsOfSignalsRefreshOnce) {
    activate();
    // The first signal alone would be due at 100 ms. The second, at 50 ms, starts the wait again,
    // so nothing is read at 149 ms and the single read comes at 150 ms.
    signal();
    advance(std::chrono::milliseconds(50));
    signal();
    advance(std::chrono::milliseconds(99));
    EXPECT_EQ(reads_.load(), 0) << "100 ms have not passed since the last signal";
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(reads_.load(), 1);
    advance(std::chrono::seconds(5));
    EXPECT_EQ(reads_.load(), 1) << "one refresh per burst";

    // A steady stream still refreshes at the latest 3 s after its first signal.
    for (int tick = 0; tick < 59; ++tick) {
        signal();
        advance(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(reads_.load(), 1) << "2950 ms into the stream";
    signal();
    advance(std::chrono::milliseconds(50));
    EXPECT_EQ(reads_.load(), 2) << "refreshed at 3 s";
}

TEST_F(HostDeviceStateProviderTest, OnlyChangedRecordsArePublished) {
    setSources(std::vector{batteryAt(40)});
    activate();
    std::vector<std::optional<Device>> seen;
    auto token = provider_->observeCurrentState([&](const auto& device) { seen.push_back(device); });
    ASSERT_EQ(seen.size(), 1u) << "the current value at once";

    signal();
    advance(std::chrono::milliseconds(100));
    // The source was read again; it is the comparison with the last record that keeps the observer
    // quiet.
    EXPECT_EQ(reads_.load(), 1);
    EXPECT_EQ(seen.size(), 1u) << "an identical reading publishes nothing";

    setSources(std::vector{batteryAt(39)});
    signal();
    advance(std::chrono::milliseconds(100));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_DOUBLE_EQ(seen.back()->batteries.front().level(), 0.39);

    setSources(std::nullopt); // the read fails: the last data stays
    signal();
    advance(std::chrono::milliseconds(100));
    // A failed read must not look like a removed battery: observers hear nothing and the 39 %
    // battery stays. The empty list below is a successful read and does clear it.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(provider_->currentHostDevice().batteries.size(), 1u);

    setSources(std::vector<Value::Dictionary>{}); // the battery was taken out
    signal();
    advance(std::chrono::milliseconds(100));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen.back()->batteries.empty());
}

TEST(HostDeviceStateProviderReading, FailedReadsAndMissingSourcesDiffer) {
    // The result is a nested optional: an empty outer one means the read failed, while a filled
    // outer one with an empty inner one means the read worked and found no source.
    EXPECT_EQ(HostDeviceStateProvider::readCurrentPowerSourceData(std::nullopt, false), std::nullopt);
    const auto none = HostDeviceStateProvider::readCurrentPowerSourceData(std::vector<Value::Dictionary>{}, false);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    auto notPresent = batteryAt(10);
    notPresent.set("Is Present", false);
    // The expected value is built in two layers on purpose, since a plain nullopt would compare as
    // a failed read.
    EXPECT_EQ(HostDeviceStateProvider::readCurrentPowerSourceData(std::vector{notPresent}, false),
              std::make_optional(std::optional<WexFoundation::PowerSourceData>()))
        << "a source not present: a successful read without data";
    auto broken = batteryAt(10);
    broken.remove("Type");
    EXPECT_EQ(HostDeviceStateProvider::readCurrentPowerSourceData(std::vector{broken}, false), std::nullopt)
        << "an unreadable description is a failed read";
    const auto read = HostDeviceStateProvider::readCurrentPowerSourceData(std::vector{batteryAt(10), batteryAt(90)}, true);
    // Both layers are checked before the double dereference below.
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->currentCapacity, 10) << "the first source";
    EXPECT_TRUE((*read)->isLowPowerModeEnabled);
}

} // namespace
} // namespace WexCore
