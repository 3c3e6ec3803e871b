/*
 * Runs a MobileDeviceFeed over a real MobileDevicesController whose service client, clocks,
 * registry and refresh pass are test doubles, and checks the events and log lines that result. A
 * test subscribes with events(), activates the feed on a private main queue and upserts devices
 * into the controller; the feed turns what the controller reports into found, changed and lost
 * events. Refresh requests travel the other way, from the feed through the controller to a pass
 * that records its flags. The fixture's lambdas point back into the fixture, so teardown has to
 * outwait whatever still holds the controller.
 */
#include "WexCore/Feeds/MobileDeviceConversion.hpp"
#include "WexCore/Feeds/MobileDeviceFeed.hpp"
#include "mobile-device-client/tests/ControllerTestSupport.hpp"
#include "mobile-device-client/tests/ScriptedBLEController.hpp"
#include "mobile-device-client/tests/ScriptedServiceClient.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/DBusMock.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace WexCore {
namespace {

using namespace WexIMDClient::Testing;
using WexIMDClient::MobileDevice;
using WexIMDClient::MobileDevicesController;
using Event = MobileDeviceFeed::DeviceEvent;

// Two different identifiers, so the id in an event tells which upsert caused it.
constexpr const char* kFeedPhoneUDID = "00008030-001A2B3C4D5E6F70";
constexpr const char* kFeedPadUDID = "00008027-0011223344556677";

// A feed over a controller of its own: a scripted service, the test's main
// queue, a manual clock for the background activity and a refresh pass that
// only records its flags (or fails when told to).
class MobileDeviceFeedTest : public ::testing::Test {
protected:
    MobileDeviceFeedTest() {
        MobileDevicesController::Options options;
        options.makeClient = [] { return std::make_shared<ScriptedServiceClient>(); };
        options.makeScheduler = [this](const std::string& identifier) {
            return std::make_unique<platform::dispatch::BackgroundActivityScheduler>(
                identifier, platform::dispatch::BackgroundActivityScheduler::Options{.clock = clock});
        };
        options.state = std::make_shared<WexIMDClient::MobileDevicesControllerState>(*defaults, "TEAM.group.test",
                                                                                    keychain.access());
        options.bleController = std::make_shared<ScriptedBLEController>();
        options.probeLocalNetwork = [] {};
        options.wallClock = [this] { return WexBase::Date{wall.load()}; };
        // The flags are stored before the throw, so a failing pass still counts in passCount().
        // The lock covers the push alone.
        options.refreshPass = [this](MobileDevicesController&, const MobileDevicesController::RefreshOptions& flags,
                                     std::stop_token) {
            {
                const std::lock_guard lock(mutex);
                passes.push_back(flags);
            }
            if (failPasses) throw std::runtime_error("the pass failed");
        };
        // The init-capture gives the lambda its own shared_ptr to the registry, so this option
        // does not reach through the fixture pointer.
        options.registry = [registry = registry] {
            return std::static_pointer_cast<WexFoundation::DeviceDescriptionsStorageManager>(registry);
        };
        // The connection options take a raw pointer, so the `iTunes` member must outlive the
        // connection. It is declared before `controller` and is therefore destroyed after it.
        options.wirelessConnection = std::make_shared<WexIMDClient::IMDWirelessConnection>(
            WexIMDClient::IMDWirelessConnectionOptions{.defaults = iTunes.get()});
        controller = MobileDevicesController::make(std::move(options));
        // Counts each read, which lets the tests tell how often activate() consults the
        // preference.
        feed = MobileDeviceFeed::make({.controller = controller, .isStatusFromMobileDevicesEnabled = [this] {
                                           ++preferenceReads;
                                           return enabled.load();
                                       }});
    }
    // The order matters: invalidate on the main queue, drop the feed, then wait until the fixture
    // holds the last reference to the controller. Work still holding it could otherwise call
    // lambdas that use `mutex`, `passes` or `wall` after those are destroyed.
    ~MobileDeviceFeedTest() override {
        mainQueue.sync([&] { feed->invalidate(); });
        feed.reset();
        EXPECT_TRUE(waitUntilSoleOwner(controller));
    }

    // Blocks until the work has run and hands back its result, so a test can assert on the
    // controller's state right after the call.
    template <class F>
    auto onMain(F&& work) {
        return mainQueue.sync(std::forward<F>(work));
    }
    void activate() {
        onMain([&] { feed->activate(configuration); });
    }
    void upsert(const MobileDevice& device) {
        onMain([&] { controller->upsertDevice(device); });
    }
    std::size_t passCount() {
        const std::lock_guard lock(mutex);
        return passes.size();
    }
    // Waits for the pass of activation and for its task to end.
    void waitForFirstPass() {
        // Both conditions are needed, because the pass records its flags before its task ends. The
        // count must equal 1, so this helper fits only the first pass of a test: after a second
        // one it would time out.
        ASSERT_TRUE(WexTesting::waitUntil([&] {
            return passCount() == 1 && !controller->refreshTaskCoordinator()->snapshotForTesting().hasDiscoveryTask;
        }));
    }
    // Throws when no event arrives, since ASSERT macros cannot be used in a function that returns
    // a value; GoogleTest reports the exception as a failure.
    static Event next(WexFoundation::AsyncStream<Event>& events) {
        auto event = nextWithin(events);
        if (!event) throw std::runtime_error("no event");
        return *event;
    }

    // Declaration order is also lifetime order: `mainQueue` refers into `privateMain`, the
    // defaults are opened in `folder`, and `feed` and `controller` come last so that they are
    // destroyed first.
    CapturedMobileDeviceLog log;
    PrivateMainQueue privateMain;
    platform::dispatch::DispatchQueue& mainQueue = privateMain.queue;
    platform::dispatch::ManualClock clock;
    std::atomic<double> wall{7.0e8};
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> defaults = platform::defaults::Defaults::open("group.test", folder.path());
    std::shared_ptr<platform::defaults::Defaults> iTunes =
        platform::defaults::Defaults::open(WexIMDClient::IMDWirelessConnection::kDefaultsSuiteName, folder.path());
    std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
    FakeKeychain keychain;
    // The tests expect exact pass counts, 1 after activation and 2 after a refresh, so a
    // background pass in between would break them.
    WexIMDClient::MobileDevicesControllerConfiguration configuration =
        WexIMDClient::MobileDevicesControllerConfiguration::defaultValue().updated(
            [](auto& c) { c.backgroundTaskInterval = 86400; });
    std::atomic<bool> enabled{true};
    std::atomic<int> preferenceReads{0};
    std::atomic<bool> failPasses{false};
    std::mutex mutex;
    std::vector<MobileDevicesController::RefreshOptions> passes;
    std::shared_ptr<MobileDevicesController> controller;
    std::shared_ptr<MobileDeviceFeed> feed;
};

TEST_F(MobileDeviceFeedTest, TheControllersAdditionsUpdatesAndRemovalsBecomeDeviceEvents) {
    auto early = feed->events();
    activate();
    EXPECT_TRUE(onMain([&] { return controller->activated(); }));
    waitForFirstPass();

    const auto phone = sampleDevice(kFeedPhoneUDID);
    upsert(phone);
    // Subscribed after the found: it starts with what follows.
    auto late = feed->events();
    upsert(phone);
    auto charged = phone;
    charged.battery = MobileDevice::Battery{.level = 0.9, .charging = true, .pluggedIn = true};
    upsert(charged);
    // The upserts happened at 7.0e8, so the device's age is now exactly the maximum. The expected
    // lost event shows that the limit itself already counts as expired.
    wall = 7.0e8 + configuration.maxLastSuccessfulUpdateIntervalInSecondsBeforeRemoval;
    onMain([&] { controller->removeExpiredDevices(); });

    // The expected records come from deviceFromMobileDevice itself, so this test checks the kind,
    // order and old/new pairing of events, not the field mapping.
    const auto record = deviceFromMobileDevice(phone);
    const auto chargedRecord = deviceFromMobileDevice(charged);
    const std::vector<Event> expected = {
        {Event::Found{record}},
        // Nothing changed, still sent.
        {Event::Changed{record, record}},
        {Event::Changed{record, chargedRecord}},
        {Event::Lost{chargedRecord}},
    };
    for (const auto& event : expected) EXPECT_EQ(next(early), event) << event.caseName();
    // Starts at the second entry: `late` subscribed after the found, so it should see the two
    // changes and the loss.
    for (auto event = expected.begin() + 1; event != expected.end(); ++event) {
        EXPECT_EQ(next(late), *event) << event->caseName();
    }
    EXPECT_EQ(preferenceReads, 1);
}

TEST_F(MobileDeviceFeedTest, ThePreferenceOffLeavesFeedAndControllerInactive) {
    enabled = false;
    auto events = feed->events();
    activate();
    // Invalidating a feed that never started must log nothing either; the count of zero below
    // covers both calls.
    onMain([&] { feed->invalidate(); });
    upsert(sampleDevice(kFeedPhoneUDID));
    EXPECT_FALSE(onMain([&] { return controller->activated() || feed->activated(); }));
    EXPECT_EQ(log.count("[WexCore-Feed] "), 0u);

    // Read again at the next activation: on, the feed starts.
    enabled = true;
    activate();
    upsert(sampleDevice(kFeedPadUDID, "Pad"));
    // The pad's found must be the first event. Had the phone's upsert been queued while the feed
    // was inactive, it would come out here instead.
    const auto event = next(events);
    ASSERT_EQ(event.caseName(), "found");
    EXPECT_EQ(std::get<Event::Found>(event.value).device.id, kFeedPadUDID);
    EXPECT_EQ(preferenceReads, 2);
}

// One subscription per activation: a second activate() adds none, and after
// invalidate() nothing is sent until the next activation subscribes again.
TEST_F(MobileDeviceFeedTest, ASecondActivationChangesNothingAndAnInvalidatedFeedSendsNothing) {
    auto events = feed->events();
    activate();
    activate();
    waitForFirstPass();
    EXPECT_EQ(log.count("[WexCore-Feed] Activate"), 1u);
    // The second activate() reads the preference again although the feed is already active, hence
    // two reads but one "Activate" line.
    EXPECT_EQ(preferenceReads, 2);
    upsert(sampleDevice(kFeedPhoneUDID));
    EXPECT_EQ(next(events).caseName(), "found");

    onMain([&] { feed->invalidate(); });
    EXPECT_FALSE(onMain([&] { return controller->activated(); }));
    upsert(sampleDevice(kFeedPadUDID, "Pad"));
    activate();
    upsert(sampleDevice(kFeedPhoneUDID, "Renamed"));
    // The pad was added between invalidate() and activate(), so its event is missing from the
    // stream. The phone arrives as changed, not found, because the controller kept its devices
    // across the invalidation, and the stream opened at the start still delivers.
    const auto event = next(events);
    ASSERT_EQ(event.caseName(), "changed");
    EXPECT_EQ(std::get<Event::Changed>(event.value).current.name, "Renamed");
    EXPECT_EQ(log.count("[WexCore-Feed] Invalidate"), 1u);
    EXPECT_EQ(log.count("[WexCore-Feed] Activate"), 2u);
}

TEST_F(MobileDeviceFeedTest, ARefreshIsUserInitiatedAndItsFailureOnlyLogged) {
    // Not active: the controller refuses, the feed logs it.
    feed->refresh(false);
    // refresh() reports failure through the log and not to its caller, so the test waits for the
    // line.
    ASSERT_TRUE(log.waitForCount("Refresh request failed: ", 1));
    EXPECT_TRUE(log.contains("[WexCore-Feed] Refresh (forceFull = false)"));
    EXPECT_EQ(passCount(), 0u);

    activate();
    waitForFirstPass();
    feed->refresh(true);
    ASSERT_TRUE(WexTesting::waitUntil([&] { return passCount() == 2; }));
    {
        // Held across all three checks, because a push from another pass could reallocate the
        // vector under back().
        const std::lock_guard lock(mutex);
        EXPECT_TRUE(passes.back().forceFullRefresh);
        EXPECT_TRUE(passes.back().userInitiated);
        EXPECT_FALSE(passes.back().triggeredByWakeUp);
    }
    failPasses = true;
    ASSERT_TRUE(WexTesting::waitUntil(
        [&] { return !controller->refreshTaskCoordinator()->snapshotForTesting().hasDiscoveryTask; }));
    feed->refresh(false);
    // The longer text separates this failure from the earlier refusal, which shares the prefix;
    // its end is the message of the exception thrown by the pass.
    ASSERT_TRUE(log.waitForCount("Refresh request failed: the pass failed", 1));
    EXPECT_TRUE(log.contains("[WexCore-Feed] Refresh (forceFull = true)"));
}

} // namespace
} // namespace WexCore
