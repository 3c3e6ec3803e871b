/*
 * Drives a controller through construction, activation, scheduled firings and invalidation, with
 * the refresh pass replaced by a lambda that can block, fail or report cancellation. A test
 * advances the manual clock to make the scheduler fire; the pass is then recorded in passes_ and
 * its outcome in results_, both guarded by mutex_ and announced through changed_. Tests wait on
 * these counts, which grow over the whole test. Construction makes client 0 and an effective
 * activation makes the next one, so a test that has activated once talks to client(1). Calls to
 * activate and invalidate go through the private main queue.
 */
#include "mobile-device-client/Controller/MobileDevicesController.hpp"
#include "mobile-device-client/tests/ControllerTestSupport.hpp"
#include "mobile-device-client/tests/ScriptedBLEController.hpp"
#include "mobile-device-client/tests/ScriptedServiceClient.hpp"

#include "mobile-device-client/Replies/IMDClientError.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace WexIMDClient {
namespace {

using namespace Testing;
using namespace std::chrono_literals;
using platform::dispatch::BackgroundActivityScheduler;
using Result = BackgroundActivityScheduler::Result;
using Configuration = MobileDevicesControllerConfiguration;

// Blocks whoever passes until opened.
class Latch {
public:
    // Gives up silently after 20 seconds, so a latch nobody opens delays a test but does not hang
    // it; the checks after the wait have to notice. Once opened it stays open, and later waits
    // pass at once.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return open_; });
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A controller on a main queue of its own, a manual clock, a scripted
// service, LE reader, keychain and refresh pass.
class ControllerLifecycleTest : public ::testing::Test {
protected:
    // The callbacks below capture this and use members declared after the controller. That works
    // because the body runs when every member is already constructed, and the destructor body ends
    // the controller while they still exist.
    ControllerLifecycleTest() {
        MobileDevicesController::Options options;
        // Each client is kept in the order it was made, so a test can inspect the one belonging to
        // a given activation: index 0 comes from construction, index 1 from the first activation.
        options.makeClient = [this] {
            auto client = std::make_shared<ScriptedServiceClient>();
            const std::lock_guard lock(mutex_);
            clients_.push_back(client);
            return client;
        };
        options.makeScheduler = [this](const std::string& identifier) {
            const std::lock_guard lock(mutex_);
            schedulerIdentifiers_.push_back(identifier);
            return std::make_unique<BackgroundActivityScheduler>(
                identifier, BackgroundActivityScheduler::Options{.clock = clock, .onCompletion = [this](Result result) {
                                                                     // Runs when a firing completes, with finished or
                                                                     // deferred. A firing that never completes leaves no
                                                                     // entry, which is what the test of a late firing
                                                                     // relies on.
                                                                     const std::lock_guard lock(mutex_);
                                                                     results_.push_back(result);
                                                                     changed_.notify_all();
                                                                 }});
        };
        options.state = std::make_shared<MobileDevicesControllerState>(*defaults, "TEAM.group.test", keychain.access());
        options.bleController = ble;
        options.probeLocalNetwork = [this] { ++probes; };
        // Stands in for the real refresh. The run is counted and announced before it may block, so
        // a test can wait for pass 2 to begin and act while it is held.
        options.refreshPass = [this](MobileDevicesController&, const MobileDevicesController::RefreshOptions& flags,
                                     std::stop_token stop) {
            int run = 0;
            {
                // The lock covers just the bookkeeping. Holding it across the latch would block
                // waitForPasses and passCount for as long as the pass is held.
                const std::lock_guard lock(mutex_);
                passes_.push_back(flags);
                run = static_cast<int>(passes_.size());
                changed_.notify_all();
            }
            // Runs are numbered from 1, so holdPass = 2 blocks the first scheduled pass after the
            // activation's own, and the initial 0 blocks none.
            if (run == holdPass) passLatch.wait();
            if (failPass) throw IMDClientError(WexIMD::IMDError("PassDomain", 7));
            // The stop request is looked at after the latch, so a pass cancelled while held
            // reports its cancellation as soon as it is released. With failPass set, the ordinary
            // error wins over the cancellation.
            if (stop.stop_requested()) throw WexFoundation::CancellationError();
        };
        options.clock = clock;
        options.registry = [registry = registry] {
            return std::static_pointer_cast<WexFoundation::DeviceDescriptionsStorageManager>(registry);
        };
        options.wirelessConnection = std::make_shared<IMDWirelessConnection>(IMDWirelessConnectionOptions{.defaults = iTunes.get()});
        controller = MobileDevicesController::make(std::move(options));
    }
    template <class F>
    auto onMain(F&& work) {
        return mainQueue.sync(std::forward<F>(work));
    }

    // The latch is opened after invalidating, because a pass still held would keep its reference
    // to the controller. The poll allows 4000 steps of 5 ms, about 20 seconds, before the use
    // count is checked.
    ~ControllerLifecycleTest() override {
        onMain([&] { controller->invalidate(); });
        passLatch.open();
        // Tasks that still hold the controller (the first refresh, a scheduled
        // one, the cancel-all hop) end before the fixture they call into.
        for (int attempt = 0; attempt < 4000 && controller.use_count() > 1; ++attempt) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(controller.use_count(), 1);
        // The last reference must go here, in the body: mutex_, changed_ and the vectors are
        // declared below the controller and would otherwise be destroyed before it, while its
        // callbacks still point at them.
        controller.reset();
    }

    std::shared_ptr<ScriptedServiceClient> client(std::size_t index) {
        const std::lock_guard lock(mutex_);
        return clients_.at(index);
    }
    std::size_t clientCount() {
        const std::lock_guard lock(mutex_);
        return clients_.size();
    }
    std::size_t schedulerCount() {
        const std::lock_guard lock(mutex_);
        return schedulerIdentifiers_.size();
    }
    // Succeeds once at least n passes have begun since the fixture was built, not n further ones,
    // and returns false after 20 seconds. A begun pass may still be running.
    bool waitForPasses(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return passes_.size() >= n; });
    }
    std::size_t passCount() {
        const std::lock_guard lock(mutex_);
        return passes_.size();
    }
    bool waitForResults(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return results_.size() >= n; });
    }
    std::vector<Result> results() {
        const std::lock_guard lock(mutex_);
        return results_;
    }
    // Returns when the first pass has begun and the activation is logged. A failed ASSERT here
    // leaves this helper but not the calling test.
    void activate(const Configuration& configuration = Configuration::defaultValue()) {
        onMain([&] { controller->activate(configuration); });
        ASSERT_TRUE(waitForPasses(1)) << "the first refresh";
        ASSERT_TRUE(log.waitForCount("Activate (", 1));
    }
    // The task of the last firing, once the firing has stored it (its task
    // may start before).
    std::optional<WexFoundation::Task<void>> firedTask() {
        for (int attempt = 0; attempt < 4000 && !controller->schedulerFiredTaskForTesting(); ++attempt) {
            std::this_thread::sleep_for(5ms);
        }
        return controller->schedulerFiredTaskForTesting();
    }
    // Fires the scheduler and waits for the firing's outcome.
    void fire(std::size_t expectedResults) {
        clock.advance(30s);
        ASSERT_TRUE(waitForResults(expectedResults));
    }

    CapturedMobileDeviceLog log;
    PrivateMainQueue privateMain;
    platform::dispatch::DispatchQueue& mainQueue = privateMain.queue;
    platform::dispatch::ManualClock clock;
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> defaults =
        platform::defaults::Defaults::open("group.test", folder.path());
    std::shared_ptr<platform::defaults::Defaults> iTunes =
        platform::defaults::Defaults::open(IMDWirelessConnection::kDefaultsSuiteName, folder.path());
    std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
    FakeKeychain keychain;
    std::shared_ptr<ScriptedBLEController> ble = std::make_shared<ScriptedBLEController>();
    std::atomic<int> probes{0};
    // These switches are atomic because the test's thread sets them while a pass may read them on
    // another thread.
    std::atomic<int> holdPass{0};
    std::atomic<bool> failPass{false};
    Latch passLatch;
    std::shared_ptr<MobileDevicesController> controller;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<ScriptedServiceClient>> clients_;
    std::vector<std::string> schedulerIdentifiers_;
    std::vector<MobileDevicesController::RefreshOptions> passes_;
    std::vector<Result> results_;
};

TEST_F(ControllerLifecycleTest, ANewControllerHoldsItsInitialStateAndContactsNothing) {
    onMain([&] {
        EXPECT_TRUE(controller->stubs().empty());
        EXPECT_TRUE(controller->devices().empty());
        EXPECT_FALSE(controller->activated());
        EXPECT_FALSE(controller->isRefreshing());
    });
    EXPECT_EQ(controller->configuration().tolerance, 15);
    EXPECT_EQ(ble->configuration().bluetoothScanTimeoutInSeconds, 20);
    // One client and one scheduler exist from the start, but the client has received no call and
    // the scheduler has set no timer, so construction alone has no outside effect.
    ASSERT_EQ(clientCount(), 1u);
    EXPECT_TRUE(client(0)->calls().empty());
    EXPECT_EQ(schedulerCount(), 1u);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    // The suffix with its leading dot is 23 characters long; what stands before it is left open.
    EXPECT_EQ(kWexIMDRefreshActivityID().substr(kWexIMDRefreshActivityID().size() - 23), ".WexIMD.RefreshActivity");
}

TEST_F(ControllerLifecycleTest, ActivationRunsOneWakeRefreshAndASecondActivationChangesNothing) {
    activate(Configuration::powerSaving());
    // The second activation brings a different configuration, so the checks below would show it if
    // any part were applied: the interval stays 60 and the scan timeout 10.
    onMain([&] { controller->activate(Configuration::burnEverythingToTheGround()); });
    onMain([&] { EXPECT_TRUE(controller->activated()); });
    EXPECT_EQ(controller->configuration().backgroundTaskInterval, 60);
    EXPECT_EQ(ble->configuration().bluetoothScanTimeoutInSeconds, 10);
    // Two of each: one made by the constructor and one by the first activation. The ignored
    // activation adds none, and the single pending timer belongs to the running scheduler.
    EXPECT_EQ(clientCount(), 2u);
    EXPECT_EQ(schedulerCount(), 2u);
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(log.count("Activate (BLE enabled: true, refresh interval: 60.0s)"), 1u);
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    EXPECT_EQ(passCount(), 1u);
}

TEST_F(ControllerLifecycleTest, InvalidateStopsEverythingButTheSharedService) {
    onMain([&] { controller->invalidate(); });
    EXPECT_FALSE(log.contains("Invalidate")) << "never activated: nothing to do";

    activate();
    // Pass 1 was the activation's, so this holds the pass of the first firing and keeps a
    // discovery task running while the controller is invalidated.
    holdPass = 2;
    clock.advance(30s);
    ASSERT_TRUE(waitForPasses(2));
    const auto refreshing = controller->refreshTaskCoordinator()->snapshotForTesting();
    EXPECT_TRUE(refreshing.hasDiscoveryTask);

    onMain([&] { controller->invalidate(); });
    // An empty synchronous item returns after the work queued ahead of it has run, so the
    // cancellation has taken effect before the checks.
    onMain([] {}); // the cancel-all hop
    EXPECT_TRUE(log.contains("Invalidate"));
    // The coordinator must forget the task at once, although the pass itself is still blocked in
    // the latch.
    EXPECT_FALSE(controller->refreshTaskCoordinator()->snapshotForTesting().hasDiscoveryTask);
    EXPECT_EQ(ble->invalidations(), 1);
    EXPECT_EQ(client(1)->calls("invalidate").size(), 1u);
    EXPECT_EQ(client(1)->calls("invalidate").front().arguments, std::vector<std::string>{"keep"});
    // The released pass sees the stop request and throws CancellationError. That outcome is
    // deferred, whereas an ordinary error counts as finished.
    passLatch.open();
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(results(), std::vector<Result>{Result::deferred});
    EXPECT_TRUE(log.contains("Scheduled refresh cancelled"));
    // Five minutes would be ten firings at 30 seconds each, so an unchanged pass count shows that
    // no timer survived.
    clock.advance(5min);
    EXPECT_EQ(passCount(), 2u) << "the scheduler stopped";

    // A second activation makes a new client and scheduler and refreshes again.
    onMain([&] { controller->activate(Configuration::defaultValue()); });
    // The count runs on from the first activation: its own pass, the cancelled one, and now the
    // new activation's.
    ASSERT_TRUE(waitForPasses(3));
    EXPECT_EQ(clientCount(), 3u);
    EXPECT_EQ(schedulerCount(), 3u);
}

TEST_F(ControllerLifecycleTest, AFiringAfterInvalidateIsIgnoredAndNeverCompletes) {
    activate();
    Latch mainBusy;
    // Blocking the main queue fixes the order: the invalidation waits behind this item, and the
    // firing's hop lines up behind the invalidation. Without it the firing could reach the
    // controller while it is still active.
    mainQueue.async([&] { mainBusy.wait(); });
    // Queued behind the busy item, before the firing's own hop.
    mainQueue.async([&] { controller->invalidate(); });
    clock.advance(30s);
    const auto fired = firedTask();
    ASSERT_TRUE(fired);
    const auto task = *fired;
    mainBusy.open();
    // Waits for the firing's task to end, so the empty result list means that it did not complete,
    // not that it is still on its way.
    task.value();
    EXPECT_TRUE(log.contains("Ignoring scheduler fired on invalidated controller."));
    EXPECT_TRUE(results().empty());
    EXPECT_EQ(passCount(), 1u);
}

TEST_F(ControllerLifecycleTest, AFiringDuringTheLastPassJoinsItAndCancelsTheLastFiring) {
    activate();
    holdPass = 2;
    clock.advance(30s);
    ASSERT_TRUE(waitForPasses(2));
    const auto fired = firedTask();
    ASSERT_TRUE(fired);
    const auto first = *fired;
    // The second firing arrives while pass 2 is held. It cancels the task of the first firing, but
    // the pass goes on because the second firing now waits for it as well.
    clock.advance(30s);
    // The activation's request, the first firing's, then the second firing's.
    for (int attempt = 0;
         attempt < 4000 && controller->refreshTaskCoordinator()->snapshotForTesting().discoveryRequests < 3; ++attempt) {
        std::this_thread::sleep_for(5ms);
    }
    // The latch must stay closed until the third request is counted; otherwise pass 2 could end
    // early and the second firing would start a pass 3 instead of joining.
    ASSERT_EQ(controller->refreshTaskCoordinator()->snapshotForTesting().discoveryRequests, 3u);
    EXPECT_TRUE(first.isCancelled());
    passLatch.open();
    ASSERT_TRUE(waitForResults(2));
    auto outcome = results();
    // The two firings may complete in either order, so the outcomes are sorted before comparing:
    // one deferred for the cancelled firing and one finished for the one that joined.
    std::sort(outcome.begin(), outcome.end());
    EXPECT_EQ(outcome, (std::vector<Result>{Result::finished, Result::deferred}));
    EXPECT_EQ(passCount(), 2u) << "the second firing joined the running pass";
    EXPECT_EQ(log.count("Scheduled refresh cancelled"), 1u);
    EXPECT_EQ(log.count("Finished scheduled refresh in "), 1u);
}

TEST_F(ControllerLifecycleTest, TheFirstSuccessfulScheduledRefreshSubscribesOnce) {
    activate();
    EXPECT_EQ(client(1)->count("subscribe"), 0u) << "not at activation";
    failPass = true;
    fire(1);
    // A failed pass still completes its firing as finished, so the scheduler carries on with its
    // normal rhythm; the failure shows in the log and in the missing subscription.
    EXPECT_EQ(results().back(), Result::finished);
    EXPECT_TRUE(log.contains("Scheduled refresh failed - PassDomain (7)"));
    EXPECT_EQ(client(1)->count("subscribe"), 0u);

    failPass = false;
    fire(2);
    EXPECT_EQ(client(1)->count("subscribe"), 1u);
    EXPECT_TRUE(log.contains("Subscribing to device connection events."));
    EXPECT_TRUE(log.contains("Successfully subscribed to device connection events."));
    // A network detach of an unknown phone: handled, nothing to refresh.
    client(1)->emitEvent("2,2,00008030-000000000000000A");
    ASSERT_TRUE(log.waitForCount("Connection event: <📡 Disconnected: 000000000000000A>", 1));
    // A third successful refresh must leave the subscribe count at 1, since the subscription from
    // the second one still holds.
    fire(3);
    EXPECT_EQ(client(1)->count("subscribe"), 1u);
    EXPECT_EQ(results(), (std::vector<Result>{Result::finished, Result::finished, Result::finished}));
}

TEST_F(ControllerLifecycleTest, AFailedSubscriptionIsTriedAgainByTheNextScheduledRefresh) {
    activate();
    // The refresh pass itself succeeds here and just the subscribing fails, so the firing still
    // completes.
    client(1)->subscriptionError = WexIMD::IMDError("SubscribeDomain", 4);
    fire(1);
    EXPECT_TRUE(log.contains("Error subscribing for device connection events - SubscribeDomain (4)"));
    client(1)->subscriptionError.reset();
    fire(2);
    // The count includes the failed attempt: one failed, one successful, and none after that.
    EXPECT_EQ(client(1)->count("subscribe"), 2u);
    EXPECT_TRUE(log.contains("Successfully subscribed to device connection events."));
    fire(3);
    EXPECT_EQ(client(1)->count("subscribe"), 2u);
}

TEST_F(ControllerLifecycleTest, TheResourceLimitIsLoggedAndPublished) {
    activate();
    std::vector<double> uptimes;
    auto token = controller->onServiceReachedResourceLimit().sink([&](const double& uptime) { uptimes.push_back(uptime); });
    // The event is sent from the main queue, and the subscriber has run by the time this returns,
    // so the vector needs no lock.
    onMain([&] { client(1)->reachResourceLimit(1152); });
    EXPECT_EQ(uptimes, std::vector<double>{1152.0});
    EXPECT_TRUE(log.contains("Service reached resource limit after 1152.0s"));
}

TEST_F(ControllerLifecycleTest, TheEndpointArrivesLaterOnTheMainQueue) {
    // The controller is not activated in this test, so the client made by the constructor, index
    // 0, is the one asked.
    client(0)->serviceEndpoint = platform::xpc::XPCEndpoint{":1.42", "/service"};
    Latch arrived;
    std::optional<platform::xpc::XPCEndpoint> received;
    bool onMainQueue = false;
    onMain([&] {
        controller->getServiceEndpoint([&](auto endpoint, auto error) {
            EXPECT_FALSE(error);
            received = endpoint;
            onMainQueue = mainQueue.isCurrent();
            arrived.open();
        });
        // This check cannot race: the test occupies the main queue here, so a reply delivered on
        // that queue has to wait until this block ends.
        EXPECT_FALSE(received) << "never called before getServiceEndpoint returns";
    });
    arrived.wait();
    EXPECT_EQ(received, (platform::xpc::XPCEndpoint{":1.42", "/service"}));
    EXPECT_TRUE(onMainQueue);
}

TEST_F(ControllerLifecycleTest, ObservedFieldsTellOnlyOfRealChanges) {
    std::vector<std::size_t> deviceCounts;
    std::vector<bool> activations;
    auto devicesToken = controller->devicesChanges().sink([&](const auto& devices) { deviceCounts.push_back(devices.size()); });
    auto activatedToken = controller->activatedChanges().sink([&](const bool& now) { activations.push_back(now); });
    onMain([&] {
        const MobileDevicesController::Devices one{{"A", sampleDevice("A")}};
        controller->setDevices(one);
        // Setting an equal list again sends nothing. The counts are therefore 1 for the first list
        // and 0 for the empty one, without a second 1.
        controller->setDevices(one);
        controller->setDevices({});
    });
    EXPECT_EQ(deviceCounts, (std::vector<std::size_t>{1, 0}));
    activate();
    // The controller is already active, so its flag does not change and the activations list keeps
    // its single entry.
    onMain([&] { controller->activate(Configuration::defaultValue()); });
    EXPECT_EQ(activations, std::vector<bool>{true});

    // Called from the test's thread, unlike setDevices above; the read on the main queue that
    // follows must already see the last value.
    controller->setRefreshing(true);
    controller->setRefreshing(false);
    onMain([&] { EXPECT_FALSE(controller->isRefreshing()); });
}

TEST_F(ControllerLifecycleTest, TheStateSnapshotRoundTripsWithExactlyTwoKeys) {
    const auto empty = onMain([&] { return controller->stateSnapshot(); });
    const auto emptyValue = WexFoundation::Coding::toValue(empty);
    // Both keys are written even when there is nothing to store, as empty dictionaries.
    EXPECT_EQ(emptyValue, WexBase::Value(WexBase::Value::Dictionary{
                              {"errorHistoryByUDID", WexBase::Value(WexBase::Value::Dictionary{})},
                              {"devicesByUDID", WexBase::Value(WexBase::Value::Dictionary{})}}));

    // The snapshot draws on two sources: errors recorded in the shared state and devices held by
    // the controller. Filling both makes the round trips cover both keys.
    controller->state()->recordError(IMDClientError(WexIMD::IMDError("Test", 3)), "A");
    onMain([&] { controller->setDevices({{"A", sampleDevice("A")}}); });
    const auto snapshot = onMain([&] { return controller->stateSnapshot(); });
    ASSERT_EQ(snapshot.errorHistoryByUDID.size(), 1u);
    const auto json = WexFoundation::Coding::toJSON(snapshot);
    EXPECT_EQ(WexFoundation::Coding::fromJSON<MobileDevicesController::StateSnapshot>(json), snapshot);
    const auto plist = WexFoundation::Coding::toPropertyList(snapshot, WexBase::PropertyListFormat::binary);
    EXPECT_EQ(WexFoundation::Coding::fromPropertyList<MobileDevicesController::StateSnapshot>(plist), snapshot);

    auto missing = WexFoundation::Coding::toValue(snapshot);
    // Neither key is optional when reading: a snapshot without its devices is rejected and not
    // read as an empty list.
    missing.dictionaryValue()->remove("devicesByUDID");
    EXPECT_THROW(WexFoundation::Coding::fromValue<MobileDevicesController::StateSnapshot>(missing),
                 WexFoundation::Coding::DecodingError);
}

} // namespace
} // namespace WexIMDClient
