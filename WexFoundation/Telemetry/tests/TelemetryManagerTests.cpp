/*
 * Drives real telemetry managers through consent changes, device signals and shared settings, and
 * checks what reaches a recording client. A test makes a manager for one process role, changes the
 * class through it or through the stores, then runs the main queue by hand, so expectations about
 * the client belong after settle() or advanceMilliseconds(). Managers on one store share its
 * class, session and user, as processes on one computer do; a second computer shares only what
 * goes through iCloud. Writing to the store before making a manager shows what it picks up at the
 * start.
 */
#include "TelemetryManagerFixture.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Telemetry/AnalyticsTelemetrySignals.hpp"
#include "WexFoundation/Telemetry/DeviceTelemetryValues.hpp"
#include "WexFoundation/Telemetry/TelemetryDeviceSignals.hpp"

#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include "platform/host/ProcessName.hpp"

#include <algorithm>
#include <latch>

using namespace WexFoundation;
using namespace WexFoundation::TelemetryTesting;

namespace {

using PC = TelemetryPrivacyClass;

// A map loses the order of the values, and emplace keeps the first of two equal keys, so a
// duplicate would go unnoticed here. Check order and duplicates with telemetryValueKeys.
std::map<std::string, std::string> telemetryValueTable(const std::vector<TrustedTelemetryValuePtr>& values) {
    std::map<std::string, std::string> table;
    for (const auto& value : values) table.emplace(value->key(), value->value());
    return table;
}

std::vector<std::string> telemetryValueKeys(const std::vector<TrustedTelemetryValuePtr>& values) {
    std::vector<std::string> keys;
    for (const auto& value : values) keys.push_back(value->key());
    return keys;
}

} // namespace

TEST(DeviceTelemetryValues, DescribeKindModelAndWhatTheRecordHas) {
    // With no product ID, vendor or category set, those keys are left out instead of being sent
    // with empty values.
    auto description = telemetryHeadset("A1", std::nullopt);
    EXPECT_EQ(telemetryValueKeys(telemetryValues(description)), (std::vector<std::string>{"kind", "model"}));

    description.pid = 8194;
    // The company name and the brand name differ in case on purpose: the table below expects
    // "Acme", so it fails if the brand name is taken.
    description.vendor = DeviceVendor{.id = 76, .companyName = "Acme", .localizedBrandName = "ACME", .source = VendorType::Bluetooth};
    description.category = ClassicAccessoryCategory::headphone;
    description.kind = DeviceKind::accessory;
    const auto values = telemetryValues(description);
    EXPECT_EQ(telemetryValueKeys(values), (std::vector<std::string>{"kind", "model", "productID", "vendor", "category"}));
    EXPECT_EQ(telemetryValueTable(values), (std::map<std::string, std::string>{{"kind", "accessory"},
                                                                               {"model", "Device8,1"},
                                                                               {"productID", "8194"},
                                                                               {"vendor", "Acme"},
                                                                               {"category", "Headphone"}}));

    // The same values come from a live Device. A negative product ID is written as a signed
    // decimal, and the vendor key is missing because none is set.
    Device device;
    device.kind = DeviceKind::mac;
    device.model = "Mac14,2";
    device.productId = -3;
    device.classicCategory = ClassicAccessoryCategory::computer;
    EXPECT_EQ(telemetryValueTable(telemetryValues(device)),
              (std::map<std::string, std::string>{{"kind", "mac"}, {"model", "Mac14,2"}, {"productID", "-3"}, {"category", "Computer"}}));
}

using TelemetryManager = TelemetryManagerTest;

TEST_F(TelemetryManager, AFreshInstallIsOffAndSendsNothing) {
    // Nothing has been written to either store, so the class comes from the default, which has to
    // be the most restrictive one.
    const auto manager = makeManager(Role::settingsApp);
    EXPECT_EQ(manager->privacyClass(), PC::classE);
    EXPECT_FALSE(manager->isTelemetryEnabled());
    manager->activate();
    settle();
    manager->signalDeviceAdded(telemetryHeadset("A1"));
    // Twice the 500 ms consent window, so a signal that was merely delayed would show up by now.
    advanceMilliseconds(1000);
    EXPECT_FALSE(manager->isActivated());
    EXPECT_EQ(recorder->initializeCount(), 0u);
    EXPECT_TRUE(recorder->signals().empty());
    EXPECT_EQ(manager->anonymousUserID(), std::nullopt);
    EXPECT_EQ(manager->anonymousSessionID(), std::nullopt);
}

TEST_F(TelemetryManager, OptingInInTheSettingsApplicationConfiguresAndSendsTheOptIn) {
    const auto manager = makeManager(Role::settingsApp);
    manager->activate();
    settle();
    manager->setTelemetryEnabled(true);
    // The class is in both stores before the clock moves: only the signal waits for the throttle,
    // not the setting.
    EXPECT_EQ(group->value("tpc"), WexBase::Value(1)); // classB, stored as its raw value
    EXPECT_EQ(cloud->value("tpc"), WexBase::Value(1));

    // 499 ms and then 1 ms pin the window to 500 ms: an empty client just before its end, one
    // signal at it.
    advanceMilliseconds(499);
    EXPECT_TRUE(recorder->signals().empty());
    advanceMilliseconds(1);
    const auto signals = recorder->signals();
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0].type, "Analytics Opt In");
    // The signal itself carries only "optin"; the process name is added on the way to the client.
    EXPECT_EQ(signals[0].parameters, (platform::analytics::Parameters{{"optin", "1"}, {"process", platform::host::currentProcessName()}}));

    // The first signal configured the client: a new session and user.
    EXPECT_TRUE(manager->isActivated());
    EXPECT_EQ(recorder->initializeCount(), 1u);
    EXPECT_EQ(recorder->configuration(), manager->config());
    EXPECT_EQ(manager->config()->appID(), "3D9F2A61-7C4E-4B08-9E15-A6C3F0D72B94");
    ASSERT_TRUE(manager->anonymousSessionID());
    EXPECT_EQ(signals[0].sessionID, WexBase::UUID::fromString(*manager->anonymousSessionID()));
    ASSERT_TRUE(manager->anonymousUserID());
    EXPECT_TRUE(WexBase::UUID::fromString(*manager->anonymousUserID()));
    // One identifier in three places: the client's default user, the manager and iCloud, from
    // where other computers take it up.
    EXPECT_EQ(recorder->defaultUser(), manager->anonymousUserID());
    EXPECT_EQ(cloud->value("auid"), WexBase::Value(*manager->anonymousUserID()));
    EXPECT_EQ(cloud->value("asid"), std::nullopt); // the session stays on this computer
}

// Changes inside one 500 ms window deliver only the latest class; equal
// classes collapse before the throttle, so B to C to B sends a second opt-in.
TEST_F(TelemetryManager, ConsentChangesAreThrottledToTheLatestPerWindow) {
    const auto manager = makeManager(Role::settingsApp);
    manager->activate();
    settle();
    // Spaces the classes 100 ms apart, then waits 500 ms more so that the next call starts in a
    // fresh window. Three classes are set at 0, 100 and 200 ms, all inside one window, and the
    // call ends at 800 ms.
    const auto within = [&](std::vector<PC> classes) {
        for (const auto privacyClass : classes) {
            manager->setPrivacyClass(privacyClass);
            advanceMilliseconds(100);
        }
        advanceMilliseconds(500);
    };
    within({PC::classB});
    within({PC::classC, PC::classB});
    within({PC::classC});
    // classE at 100 ms would be an opt-out, but classA replaces it at 200 ms before the window
    // ends. That is why no opt-out line is expected below.
    within({PC::classA, PC::classE, PC::classA});
    within({PC::classA}); // no change, nothing delivered

    const auto signals = recorder->signals();
    // Five calls give four signals: the last repeats classA, which was already delivered.
    ASSERT_EQ(signals.size(), 4u);
    for (const auto& signal : signals) EXPECT_EQ(signal.type, "Analytics Opt In");
    EXPECT_EQ(signals[0].parameters.count("optin"), 1u);
    EXPECT_EQ(signals[1].parameters.count("optin"), 1u); // the second opt-in for classB
    EXPECT_EQ(signals[2].parameters.count("optin"), 0u); // classC: "optin" needs classB
    EXPECT_EQ(signals[3].parameters.count("optin"), 1u);
    // Moving between classes above classE keeps the client configured, so only the first opt-in
    // initializes it.
    EXPECT_EQ(recorder->initializeCount(), 1u);
    EXPECT_EQ(optOutLines(), 0);
}

// Opting out sends nothing at all, not even "Analytics Opt Out": no client is
// configured and no user identifier made for it.
TEST_F(TelemetryManager, AnOptOutSendsNothingAndMakesNoUserIdentifier) {
    const auto manager = makeManager(Role::settingsApp);
    manager->activate();
    settle();
    manager->setTelemetryEnabled(true);
    advanceMilliseconds(100);
    manager->setTelemetryEnabled(false); // inside the window: only the opt-out is delivered
    advanceMilliseconds(1000);

    EXPECT_TRUE(recorder->signals().empty());
    EXPECT_EQ(recorder->initializeCount(), 0u);
    EXPECT_EQ(manager->anonymousUserID(), std::nullopt);
    EXPECT_EQ(cloud->value("auid"), std::nullopt);
    EXPECT_EQ(manager->anonymousSessionID(), std::nullopt);
    // The log line shows that the opt-out was delivered and handled; without it, the empty client
    // could also mean that nothing had happened.
    EXPECT_EQ(optOutLines(), 1);
}

TEST_F(TelemetryManager, AnOptOutDropsSignalsNotSentYetAndALaterOptInConfiguresAgain) {
    // Written before the manager exists, so it starts out opted in and no consent change is
    // delivered.
    ASSERT_TRUE(store->writeValue(PC::classB, SettingsKey::telemetryPrivacyClass, {SettingsScope::cloud(), SettingsScope::appGroup()}));
    const auto manager = makeManager(Role::settingsApp);
    manager->activate();
    settle();
    EXPECT_TRUE(manager->isActivated()); // opted in already: configured at activation
    EXPECT_EQ(recorder->initializeCount(), 1u);
    // Kept for the comparison at the end, after the user has opted out and in again.
    const auto user = manager->anonymousUserID();

    // The signal waits on the main queue (held here) while the user opts out.
    std::latch hold(1);
    // Work queued after this block waits behind it, so the class is already classE when the
    // signal's turn comes. Count the latch down before draining the queue, or the drain would wait
    // for a block that cannot end.
    platform::dispatch::mainQueue().async([&hold] { hold.wait(); });
    manager->signalDeviceAdded(telemetryHeadset("A1"));
    manager->setTelemetryEnabled(false);
    hold.count_down();
    advanceMilliseconds(1000);
    EXPECT_TRUE(recorder->signals().empty());
    EXPECT_GE(recorder->discardCount(), 1u); // what the client holds is dropped
    EXPECT_FALSE(manager->isActivated());
    EXPECT_EQ(optOutLines(), 1);

    manager->setTelemetryEnabled(true);
    advanceMilliseconds(1000);
    EXPECT_EQ(sentTypes(*recorder), (std::vector<std::string>{"Analytics Opt In"}));
    // The opt-out undid the first configuration, so opting in needs a second one, for the same
    // user.
    EXPECT_EQ(recorder->initializeCount(), 2u);
    EXPECT_EQ(manager->anonymousUserID(), user); // the user identifier is kept
}

TEST_F(TelemetryManager, TheHelperSubmitsTheDeviceSetOnceAcrossComputersSharingICloud) {
    // The second device has no product ID, which tells the two "Existing Device" signals apart
    // below.
    remembered = {telemetryHeadset("A1"), telemetryHeadset("A2", std::nullopt)};
    const auto other = otherComputer();
    const auto otherStore = makeTelemetryStore(other.group, other.standard);
    const auto otherRecorder = std::make_shared<RecordingClient>();
    const auto helper = makeManager(Role::helper);
    // Both helpers are given the same remembered devices, so only the shared flag can keep the
    // second one from submitting them again.
    const auto otherHelper = makeManager(Role::helper, otherStore, otherRecorder);

    helper->setPrivacyClass(PC::classA);
    // The in-memory iCloud store announces a change only when told to; this stands for the class
    // arriving at the other computer.
    cloud->postChange(platform::cloudkvs::ChangeReason::serverChange, {"tpc"});
    settle();
    EXPECT_EQ(otherHelper->privacyClass(), PC::classA);

    helper->signalDeviceAdded(telemetryHeadset("N1"));
    settle();
    // The new device goes first, then one signal for each of the two remembered ones. N1 is not in
    // the remembered list, so it is not sent twice.
    EXPECT_EQ(sentTypes(*recorder), (std::vector<std::string>{"Device Added", "Existing Device", "Existing Device"}));
    const auto signals = recorder->signals();
    EXPECT_EQ(signals[1].parameters,
              (platform::analytics::Parameters{{"kind", "headset"}, {"model", "Device8,1"}, {"productID", "8194"},
                                               {"process", platform::host::currentProcessName()}}));
    EXPECT_EQ(signals[2].parameters.count("productID"), 0u);
    EXPECT_TRUE(helper->submittedCurrentDeviceSetOnce());
    // The helper starts a session that this computer's other processes share.
    EXPECT_EQ(signals[0].sessionID, WexBase::UUID::fromString(helper->anonymousSessionID().value_or("")));

    // The flag reaches the other computer through iCloud: its helper submits nothing.
    cloud->postChange(platform::cloudkvs::ChangeReason::serverChange, {"tsdo", "auid"});
    settle();
    otherHelper->signalDeviceAdded(telemetryHeadset("N2"));
    settle();
    EXPECT_EQ(sentTypes(*otherRecorder), (std::vector<std::string>{"Device Added"}));
    EXPECT_EQ(otherHelper->anonymousUserID(), helper->anonymousUserID()); // one user across computers
    // The session is stored per computer, so the two differ although the user is the same.
    EXPECT_NE(otherHelper->anonymousSessionID(), helper->anonymousSessionID());
}

TEST_F(TelemetryManager, OtherProcessesJoinTheStoredSessionAndSendNothingWithoutOne) {
    remembered = {telemetryHeadset("A1")};
    ASSERT_TRUE(store->writeValue(PC::classA, SettingsKey::telemetryPrivacyClass, {SettingsScope::cloud(), SettingsScope::appGroup()}));
    const auto other = makeManager(Role::otherProcess);
    // Consent is at its widest here, so the missing session is the only thing that can stop this
    // signal.
    other->signalDeviceAdded(telemetryHeadset("N1"));
    settle();
    EXPECT_TRUE(recorder->signals().empty()); // no session to join: dropped at the send step
    EXPECT_EQ(recorder->initializeCount(), 0u);
    EXPECT_EQ(other->anonymousUserID(), std::nullopt);

    // Consent signals pass only in the settings application.
    other->signal(AnalyticsOptInTelemetrySignal(rolesFor(Role::otherProcess)));
    settle();
    EXPECT_TRUE(recorder->signals().empty());

    const auto recorder2 = std::make_shared<RecordingClient>();
    const auto session = WexBase::UUID();
    // Written to the app group alone, where the processes of one computer look for it; a session
    // does not travel through iCloud.
    ASSERT_TRUE(store->writeValue(std::optional<std::string>(session.uuidString()), SettingsKey::anonymousSessionID, {SettingsScope::appGroup()}));
    const auto later = makeManager(Role::otherProcess, store, recorder2);
    later->signalDeviceAdded(telemetryHeadset("N2"));
    settle();
    const auto signals = recorder2->signals();
    ASSERT_EQ(signals.size(), 1u); // configured with the stored session; no device set outside the helper
    EXPECT_EQ(signals[0].type, "Device Added");
    EXPECT_EQ(signals[0].sessionID, session);
    // One device is remembered, yet the flag stays unset, which leaves the submission to the
    // helper.
    EXPECT_FALSE(later->submittedCurrentDeviceSetOnce());
}

// The registry sits below telemetry: it tells the manager it was handed of
// each device it adds, and nobody once that manager is gone.
TEST_F(TelemetryManager, ARegistryTellsTheManagerItHearsOfAddedDevicesWhileItLives) {
    // Lets the test report an added device directly: add() makes no record itself and only passes
    // the description on.
    struct AddingRegistry : FakeDeviceDescriptionsStorageManager {
        void add(const DeviceDescription& description) { signalDeviceAdded(description); }
    };
    AddingRegistry registry;
    auto helper = makeManager(Role::helper);
    helper->setPrivacyClass(PC::classC);
    helper->hearDevicesAddedTo(registry);
    registry.add(telemetryHeadset("N1"));
    settle();
    // No devices are remembered in this test, so the helper has no "Existing Device" signals to
    // send along.
    EXPECT_EQ(sentTypes(*recorder), (std::vector<std::string>{"Device Added"}));

    // Lets go of the test's pointer to the manager. If the registry kept the manager alive, N2
    // would still be sent below.
    helper.reset();
    registry.add(telemetryHeadset("N2"));
    settle();
    EXPECT_EQ(recorder->signals().size(), 1u);
}

TEST_F(TelemetryManager, ClassesFilterPayloadsAndAnOptOutElsewhereEmptiesTheClient) {
    const auto helper = makeManager(Role::helper);
    helper->setPrivacyClass(PC::classC);
    helper->signalDeviceAdded(telemetryHeadset("N1"));
    settle();
    ASSERT_EQ(recorder->signals().size(), 1u);
    EXPECT_EQ(recorder->signals()[0].parameters.count("model"), 0u); // model needs classB
    EXPECT_EQ(recorder->signals()[0].parameters.at("kind"), "headset");

    // The user opts out in the settings application: the store brings classE.
    const auto discardsBefore = recorder->discardCount();
    // 4 is the raw value of classE. It goes into both stores without passing through this manager,
    // which has to learn of it from the announced change.
    group->setValue(WexBase::Value(4), "tpc");
    cloud->setRemoteValue(WexBase::Value(4), "tpc");
    cloud->postChange(platform::cloudkvs::ChangeReason::serverChange, {"tpc"});
    settle();
    EXPECT_EQ(helper->privacyClass(), PC::classE);
    EXPECT_GT(recorder->discardCount(), discardsBefore);
    helper->signalDeviceAdded(telemetryHeadset("N2"));
    settle();
    // The one signal left is N1, recorded before the opt-out; N2 added nothing.
    EXPECT_EQ(recorder->signals().size(), 1u);
}
