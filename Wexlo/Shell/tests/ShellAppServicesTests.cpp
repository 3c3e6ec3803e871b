// The settings application's hub of helper clients against the fake helper
// on a private session bus, the main queue on a manual clock; the typed
// clients are made from the endpoints the fake relays.

#include "Wexlo/Shell/ShellAppServices.hpp"

#include "WexUI/TestSupport/FakeHelper.hpp"
#include "WexUI/TestSupport/ScriptedShellServices.hpp"

#include "stats/Client/DeviceStatsClient.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexClassic/Host/BluetoothHost.hpp"
#include "platform/bluetooth/TestSupport/NoClassicBluetooth.hpp"
#include "WexCore/DeviceSettings/DeviceSettingsManager.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/BuildIdentity.hpp"

#include "testing/DBusMock.hpp"
#include "testing/LogLines.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

using namespace std::chrono_literals;
using WexUI::FakeHelper;
using WexUI::RelayedService;
using Wexlo::ShellAppServices;

namespace {

using WexTesting::NoClassicBluetooth;

// The fake serves at this one address and both helper clients connect to it, so they meet on the
// private bus. A test that served elsewhere would never see the connection come up.
platform::xpc::BusServiceAddress helperAddress() {
    return platform::xpc::BusServiceAddress::machService(WexBase::BuildIdentity::identifier("Wexlo.ShellServicesTestHelper"));
}

// Plain values that the fake hands out when a client asks for an endpoint; no service is started
// behind them in these tests. Each has its own bus name and path, so a factory given the wrong one
// of stats, system assist or widgets fails its comparison.
const platform::xpc::XPCEndpoint kStats{":1.91", "/xpc/stats"};
const platform::xpc::XPCEndpoint kClassic{":1.92", "/xpc/classic"};
const platform::xpc::XPCEndpoint kSystemAssist{":1.93", "/xpc/systemassist"};
const platform::xpc::XPCEndpoint kWidgets{":1.94", "/xpc/widgets"};

// The fixture runs the hub with a real main client over the bus, while the fake helper stands at
// the other end. Tests take the helper up and down with serve() and stopServing(), then compare
// the recorded events and log lines. A test that wants another fake, notification centre
// controller or stats gate must set it before make(), which hands these to the hub or starts the
// run that reads them.
class ShellAppServicesTest : public ::testing::Test {
protected:
    ShellAppServicesTest() : bus(folder.path(), "") {
        WexFoundation::DiskLog::flush();
        fake->setRelayedEndpoint(RelayedService::stats, kStats);
        fake->setRelayedEndpoint(RelayedService::bluetoothClassic, kClassic);
        fake->setRelayedEndpoint(RelayedService::systemAssist, kSystemAssist);
        fake->setRelayedEndpoint(RelayedService::widgetManager, kWidgets);
    }
    // The hub goes first, so that the helper's going away is not played out on it. The pool is
    // drained before the main queue because pool work can queue more onto main; in the other order
    // such a block could still be pending while the members it uses are destroyed.
    ~ShellAppServicesTest() override {
        services.reset();
        fake->stopServing();
        pool.sync([] {});
        main.sync([] {});
    }

    // Builds the hub but does not activate it, so that a test can drop the initial event or set up
    // more first. The version decides whether a system assist client is made: 26.2 gets one, 27.0
    // does not.
    void make(LodoFoundation::SoftwareVersion os = {27, 0, 0}) {
        services = ShellAppServices::make(
            {.makeActionsClient =
                 [this] {
                     return std::make_shared<WexUI::DeviceActionsClient>(nullptr, main,
                                                                         WexUI::DeviceActionsClient::Options{.service = helperAddress()});
                 },
             .mainClient = mainClient,
             .makeStatsClient =
                 [this](const ShellAppServices::Address& address) {
                     // With a gate set, this holds the creation after the endpoint was relayed and
                     // before a client exists. The flag goes up before the wait, so a test that
                     // sees it knows that the creation has got this far.
                     if (statsGate) {
                         statsWaiting = true;
                         statsGate->wait();
                     }
                     EXPECT_EQ(address.endpointValue(), kStats);
                     return WexStats::DeviceStatsClient::create(nullptr, *address.endpointValue(),
                                                                {.isDeviceEligibleForStats = [](const std::string&) { return false; }});
                 },
             .makeClassicClient =
                 [](const ShellAppServices::Address& address) { return WexClassic::BluetoothClassicClient::make(address); },
             .makeSystemAssistClient =
                 [](const ShellAppServices::Address& address) {
                     EXPECT_EQ(address.endpointValue(), kSystemAssist);
                     return std::make_shared<WexUI::SystemAssistClient>();
                 },
             .makeWidgetManagerClient =
                 [](const ShellAppServices::Address& address) {
                     EXPECT_EQ(address.endpointValue(), kWidgets);
                     return std::make_shared<WexUI::RecordingWidgetManagerClient>();
                 },
             .activateClassicClient = [this](WexClassic::BluetoothClassicClient&) { event("classic activated"); },
             .deviceSettings = deviceSettings,
             .notificationCenter = notificationCenter,
             .osVersion = [os] { return os; },
             .mainQueue = main,
             .taskPool = pool});
        // What the panes see, in order, on the main queue.
        main.sync([&] {
            // The observers report changes only, while the system assist publisher also sends its
            // current value on subscribing; that is why tests call takeEvents() after make(). The
            // tokens keep the subscriptions alive, and clearing them ends the events.
            tokens.push_back(services->statsClient()->observe({}, [this](const auto& client) { event(client ? "stats" : "stats gone"); }));
            tokens.push_back(
                services->classicClient()->observe({}, [this](const auto& client) { event(client ? "classic" : "classic gone"); }));
            tokens.push_back(services->systemAssistClient().publisher().sink(
                [this](const auto& client) { event(client ? "system assist" : "no system assist"); }));
            tokens.push_back(
                services->hasHelperConnection()->observe({}, [this](const bool& up) { event(up ? "connected" : "not connected"); }));
        });
    }

    void activate() {
        main.sync([&] { services->activate(); });
    }

    // Events are recorded from queue blocks and read on the test's thread, hence the lock.
    void event(const std::string& text) {
        std::lock_guard guard(eventsMutex);
        events.push_back(text);
    }
    // Empties the list as it returns it, so each call gives only what happened since the one
    // before.
    std::vector<std::string> takeEvents() {
        std::lock_guard guard(eventsMutex);
        return std::exchange(events, {});
    }
    // Reads the flag on the main queue, so a block there that raises it along with other changes
    // has run to its end before the new value is seen. The tests rely on this when they take the
    // events straight after the wait.
    bool waitForConnection(bool up) {
        return WexTesting::waitUntil([&] { return main.sync([&] { return services->hasHelperConnection()->currentValue() == up; }); });
    }
    std::shared_ptr<WexClassic::BluetoothClassicClient> settingsClassicClient() {
        return main.sync([&] { return deviceSettings->classicClient(); });
    }

    // The order of the members matters from here on: the bus is built in the folder, the main
    // queue holds a pointer to the clock, and the device settings take the group and the main
    // queue. Each must be declared after what it uses, and so is destroyed before it.
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus;
    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue main{"main", {.clock = &clock}};
    // Installs the manually clocked queue as the process's main queue for the life of the fixture,
    // so code that is not handed a queue still runs on the same clock as the hub.
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(std::make_shared<platform::dispatch::DispatchQueue>(main));
    // Serial, so that pool.sync() waits for the work queued before it (the
    // restart's timer is armed from there).
    platform::dispatch::DispatchQueue pool{"pool"};
    std::shared_ptr<platform::defaults::Defaults> group = platform::defaults::Defaults::open("group", folder.path());
    std::shared_ptr<WexCore::DeviceSettingsManager> deviceSettings = WexCore::DeviceSettingsManager::make(
        {.host = WexClassic::BluetoothHost::make(std::make_shared<NoClassicBluetooth>(), *group, main)});
    std::shared_ptr<WexUI::NotificationCenterRestartController> notificationCenter =
        std::make_shared<WexUI::NotificationCenterRestartController>();
    std::shared_ptr<FakeHelper> fake = std::make_shared<FakeHelper>();
    std::shared_ptr<WexUI::WexloHelperServiceClient> mainClient =
        std::make_shared<WexUI::WexloHelperServiceClient>(WexUI::WexloHelperServiceClient::Options{.service = helperAddress()});
    // Empty in all tests but one, and then the stats creation does not wait.
    std::optional<std::shared_future<void>> statsGate;
    // Atomic because the creating thread sets it while the test's thread polls it.
    std::atomic<bool> statsWaiting{false};
    std::shared_ptr<ShellAppServices> services;
    std::vector<WexBase::Cancellable> tokens;
    std::mutex eventsMutex;
    std::vector<std::string> events;
    // Flushes the disk log on demand, so that lines still buffered are counted too.
    WexTesting::LogLines logs{[] { WexFoundation::DiskLog::flush(); }};
};

// The expected order is the rule under test: the connection flag comes last, so a pane that reacts
// to it already finds the clients in place, and the classic client is published before it is
// activated.
TEST_F(ShellAppServicesTest, AReachableHelperGetsItsClientsInOrderThenTheFlag) {
    struct Case {
        std::string name;
        LodoFoundation::SoftwareVersion os;
        std::vector<std::string> events;
        // How many relay requests one connection costs: stats and classic make 2, and system
        // assist makes 3 on 26.2. The widget manager is not among them, as it is fetched on
        // demand.
        std::size_t relayed;
    };
    // The state before activate() (Not Connected) comes first: a teardown.
    const std::vector<Case> cases = {
        {"27.0", {27, 0, 0}, {"no system assist", "stats", "classic", "classic activated", "connected"}, 2},
        {"26.2", {26, 2, 0}, {"no system assist", "stats", "classic", "classic activated", "system assist", "connected"}, 3},
    };
    fake->serve(helperAddress());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Ends the previous case's subscriptions before its hub is replaced; otherwise the old
        // hub's events would land in this case's list.
        tokens.clear();
        make(test.os);
        takeEvents();   // the system assist publisher's initial value
        // The fake keeps its calls across both cases, so only the difference belongs to this one.
        const auto before = fake->calls().values().size();
        activate();
        ASSERT_TRUE(waitForConnection(true));
        EXPECT_EQ(takeEvents(), test.events);
        EXPECT_EQ(fake->calls().values().size() - before, test.relayed);
        // Compares pointers: the device settings must hold the very client that the panes see, not
        // a second one made from the same endpoint.
        EXPECT_EQ(settingsClassicClient(), main.sync([&] { return services->classicClient()->currentValue(); }));
    }
}

TEST_F(ShellAppServicesTest, ClientsAreDroppedWhenTheHelperGoesAndMadeAgainWhenItReturns) {
    fake->serve(helperAddress());
    make();
    activate();
    ASSERT_TRUE(waitForConnection(true));
    // Holding the first client also keeps its address from being used again, so the later check
    // that the second one differs cannot be misled by a new object in the old place.
    const auto first = settingsClassicClient();
    ASSERT_TRUE(first);
    takeEvents();

    fake->stopServing();
    ASSERT_TRUE(waitForConnection(false));
    // The flag falls last here as well, after the clients are gone.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"stats gone", "classic gone", "no system assist", "not connected"}));
    EXPECT_EQ(settingsClassicClient(), first) << "the device settings keep the client until it is replaced";

    fake->serve(helperAddress());
    ASSERT_TRUE(waitForConnection(true));
    // No "no system assist" this time: the teardown already reported it at the disconnect, and the
    // return adds only what is made.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"stats", "classic", "classic activated", "connected"}));
    const auto second = settingsClassicClient();
    EXPECT_NE(second, first);
    EXPECT_EQ(second, main.sync([&] { return services->classicClient()->currentValue(); }));
}

TEST_F(ShellAppServicesTest, AFailedCreationLeavesItsClientEmptyAndTheOthersAreStillMade) {
    auto broken = std::make_shared<FakeHelper>();
    broken->setRelayedEndpoint(RelayedService::bluetoothClassic, kClassic);
    // Replaced before serve() and make(), so the fixture's first fake never takes the address.
    fake = broken;   // relays no statistics endpoint
    fake->serve(helperAddress());
    make();
    takeEvents();
    activate();
    ASSERT_TRUE(waitForConnection(true));
    // Neither "stats" nor "stats gone" appears, and the flag still rises: it tells that the helper
    // is connected, not that each client exists.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"no system assist", "classic", "classic activated", "connected"}));
    EXPECT_EQ(logs.linesHolding("Stats client creation failed. No endpoint for stats"), 1u);
}

TEST_F(ShellAppServicesTest, ACreationFinishingAfterADisconnectIsDropped) {
    // If an assertion ends the test early, destroying this promise makes the shared state ready,
    // so the waiting factory goes on and the fixture can drain the pool.
    std::promise<void> release;
    statsGate = release.get_future().share();
    fake->serve(helperAddress());
    make();
    takeEvents();
    activate();
    ASSERT_TRUE(WexTesting::waitUntil([&] { return statsWaiting.load(); })) << "the stats endpoint was relayed";

    fake->stopServing();
    ASSERT_TRUE(WexTesting::waitUntil([&] { return logs.linesHolding("XPC connection state: Disconnected") == 1; }));
    // Lets the main queue finish the teardown before the gate opens. Without this the creation
    // could finish first and be published as if the helper were still there. It also needs the
    // gate to be held off the main queue, or this call would hang.
    main.sync([] {});
    release.set_value();
    ASSERT_TRUE(WexTesting::waitUntil([&] { return logs.linesHolding("Dropping the stats client") == 1; }));
    // Pool first, then main, so that anything the released creation still queued has run before
    // the checks that nothing came of it.
    pool.sync([] {});
    main.sync([] {});
    // Two teardowns (the state before activate(), then the disconnect): no client, never connected.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"no system assist", "no system assist"}));
    // The clients are made one after another with stats first, so dropping the stats client ends
    // the run before the classic one is begun.
    EXPECT_EQ(logs.linesHolding("Creating classic client"), 0u);
    EXPECT_FALSE(settingsClassicClient());
}

TEST_F(ShellAppServicesTest, TheWidgetManagerClientIsKeptUntilTheHelperGoes) {
    fake->serve(helperAddress());
    make();
    activate();
    ASSERT_TRUE(waitForConnection(true));
    // Counted after the connection is up, which leaves out the requests for stats and classic. Two
    // fetches then add just one, because the second returns the client kept from the first.
    const auto relayedBefore = fake->calls().values().size();
    const auto first = services->fetchWidgetManagerClient();
    ASSERT_TRUE(first);
    EXPECT_EQ(services->fetchWidgetManagerClient(), first);
    EXPECT_EQ(fake->calls().values().size() - relayedBefore, 1u) << "one relay request";
    EXPECT_EQ(main.sync([&] { return services->widgetManagerClient().value(); }), first);

    fake->stopServing();
    ASSERT_TRUE(waitForConnection(false));
    EXPECT_FALSE(main.sync([&] { return services->widgetManagerClient().value(); }));
}

TEST_F(ShellAppServicesTest, AFailedRestartStillClearsTheCachesTwoSecondsLaterAndCompletesBeforeTheAnnouncement) {
    notificationCenter = std::make_shared<WexUI::ScriptedNotificationCenterRestart>("the centre did not come back");
    fake->serve(helperAddress());
    make();
    activate();
    ASSERT_TRUE(waitForConnection(true));

    std::promise<bool> completed;
    // A value that no real count here would give, so a completion that never ran cannot pass for
    // the expected 0.
    std::size_t announcedAtCompletion = 99;
    services->restartNotificationCenter([&](bool cleared) {
        announcedAtCompletion = logs.linesHolding("Helper application registered");
        // Set last, so the count written above is visible to the test once the future is ready.
        completed.set_value(cleared);
    });
    ASSERT_TRUE(WexTesting::waitUntil([&] { return logs.linesHolding("NotificationCenter restart failed. the centre did not come back") == 1; }));
    // The timer must be armed before the clock moves, or its two seconds would start from the
    // later time. The pool arms it, and main then runs what the pool passed on.
    pool.sync([] {});
    main.sync([] {});
    // One millisecond short of the delay: 1999 ms must clear nothing, and the 1 ms further down
    // makes 2000 and fires the timer.
    clock.advance(1999ms);
    main.sync([] {});
    EXPECT_EQ(logs.linesHolding("Clear widget caches"), 0u);
    const auto callsBefore = fake->calls().values();
    clock.advance(1ms);
    auto future = completed.get_future();
    // Real time, unlike the manual clock: the fake's answer travels over the bus, which the clock
    // does not drive.
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    // True although the restart failed, since the result tells of the cache clearing alone.
    EXPECT_TRUE(future.get());
    EXPECT_EQ(fake->calls().values().back(), "clearWidgetCaches");
    EXPECT_EQ(announcedAtCompletion, 0u) << "the completion runs before the announcement";
    // Waits for the block that ran the completion to go on and write the announcement, which is
    // then counted once.
    main.sync([] {});
    EXPECT_EQ(logs.linesHolding("Helper application registered"), 1u);
}

// The hub is never activated here, so clearing the caches does not depend on the connection flag.
// As the fake takes the request and never answers, only the time limit can complete it.
TEST_F(ShellAppServicesTest, AClearWithoutTheHelpersAnswerCompletesFalseAfterTheRequestTime) {
    fake->setAnswer(FakeHelper::Answer::never);
    fake->serve(helperAddress());
    make();
    std::promise<bool> completed;
    main.sync([&] { services->clearWidgetCaches([&](bool cleared) { completed.set_value(cleared); }); });
    ASSERT_EQ(fake->calls().waitFor(1), std::vector<std::string>{"clearWidgetCaches"});
    main.sync([] {});
    // At 34 s the request is still open, which the 0 ms wait checks without blocking; one more
    // second makes 35 and ends it with false.
    clock.advance(34s);
    main.sync([] {});
    auto future = completed.get_future();
    EXPECT_EQ(future.wait_for(0ms), std::future_status::timeout);
    clock.advance(1s);
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(future.get());
}

} // namespace
