// The service object and its application delegate on the in-process bus,
// with a client of the test's own and a suppressor that records its calls.

#include "services/system-assist/SystemAssistInterface.hpp"
#include "services/system-assist/SystemAssistServiceAppDelegate.hpp"

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/XPC/XPCConnectionAuthenticators.hpp"
#include "WexFoundation/XPC/XPCLatchConfig.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace SystemAssist;
using namespace std::chrono_literals;
using platform::xpc::XPCClient;

namespace {

constexpr auto kWait = 10s;

// Records "activate", "temporarilyRestore", "undo", "restore" and, when it
// goes, "release".
class RecordingSuppressor final : public SystemHUDSuppressionImplementation {
public:
    explicit RecordingSuppressor(std::function<void(std::string)> record) : record_(std::move(record)) {}
    // Recorded from the destructor, so "release" appears when the last reference goes and its
    // absence shows that the suppressor is still held.
    ~RecordingSuppressor() override { record_("release"); }
    void activate() override { record_("activate"); }
    void temporarilyRestoreOSDUIHelper() override { record_("temporarilyRestore"); }
    void undoTemporaryRestore() override { record_("undo"); }
    void restoreOSDUIHelper() override { record_("restore"); }

private:
    std::function<void(std::string)> record_;
};

// Runs the service and its client in one process over a loopback bus, with main_ as the main
// queue. The delegate is used inside main_.sync(), while the client calls from the test's thread.
// The chain under test runs from setting_ through the activator to a RecordingSuppressor, whose
// calls end up in calls_.
class SystemAssistServiceTest : public ::testing::Test {
protected:
    // The disabled scopes belong to the whole process and launch() changes them, so each test
    // starts from an empty set.
    void SetUp() override { WexFoundation::CompositeKeyValueStore::setDisabledScopes({}); }
    void TearDown() override {
        client_.reset();
        // The service is used on the main queue, so it is released there too. The wait matters: a
        // suppressor that goes with it records "release" through this fixture, which must still
        // exist.
        main_.sync([this] { delegate_.reset(); });
        // Undoes the process-wide switch made by launch(), so later tests find the usual texts.
        WexFoundation::Bundle::setLocalizationBundle(WexFoundation::Bundle::wexFoundation());
    }

    // Made on first use, which lets a test change setting_ before anything reads it. Callers go
    // through main_.sync().
    SystemAssistServiceAppDelegate& delegate() {
        if (!delegate_) {
            delegate_ = std::make_unique<SystemAssistServiceAppDelegate>(SystemAssistServiceAppDelegate::Options{
                .service = {.makeActivator = [this] { return makeActivator(); },
                            .authenticator = std::make_shared<WexFoundation::BuiltInXPCCodeRequirementConnectionAuthenticator>(),
                            .mainQueue = main_,
                            .transport = bus_->transportFactory()}});
        }
        return *delegate_;
    }
    std::shared_ptr<SystemHUDSuppressionActivator> makeActivator() {
        // Tells late creation (0 after launch) from repeated creation (still 1 after two
        // getActivator: requests).
        ++activatorsMade_;
        return SystemHUDSuppressionActivator::make(
            {.observeSetting =
                 [this](std::function<void(bool)> observer) {
                     // The initialize option reports the present value at once, as
                     // SettingObservation demands. Without it, activate() would start no
                     // suppressor for a setting that is already on.
                     return setting_->observe({WexFoundation::TracksChanges<bool>::ObserverOption::initialize},
                                              [observer](const bool& value) { observer(value); });
                 },
             .makeSuppressor =
                 [this] {
                     return std::make_shared<RecordingSuppressor>([this](std::string call) {
                         // Calls are recorded on the main queue while calls() reads them on the
                         // test's thread, hence the lock.
                         const std::lock_guard lock(mutex_);
                         calls_.push_back(std::move(call));
                     });
                 },
             .mainQueue = main_});
    }
    void launch() {
        // Waits for the launch to finish, so the name is being served when the client connects.
        main_.sync([this] { delegate().applicationDidFinishLaunching(); });
    }
    XPCClient& client() {
        if (!client_) {
            client_ = std::make_unique<XPCClient>(WexFoundation::XPCServiceID::systemAssist(),
                                                  XPCClient::Options{.transport = bus_->transportFactory()});
            client_->connect();
        }
        return *client_;
    }
    // A missing object, reply or endpoint throws here and so fails the test at once, where the bus
    // fixture records the failure and carries on.
    platform::xpc::XPCEndpoint endpointFrom(const char* member) {
        const auto reply = client().serviceObject().value().call(member, {}, kWait);
        return reply.at(0).endpointValue().value();
    }
    // The suppressor's calls once the main queue has run dry.
    std::vector<std::string> calls() {
        // The empty block waits behind the work already queued, including the hop that brings a
        // setting's value to apply().
        main_.sync([] {});
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    WexTesting::LogLines log_;
    std::shared_ptr<platform::xpc::LoopbackBus> bus_ = platform::xpc::LoopbackBus::create();
    platform::dispatch::DispatchQueue main_{"main"};
    // Starts on, so activate() alone brings up a suppressor.
    std::shared_ptr<WexFoundation::TracksChanges<bool>> setting_ = WexFoundation::TracksChanges<bool>::make(true);
    std::mutex mutex_;
    std::vector<std::string> calls_;
    int activatorsMade_ = 0;
    std::unique_ptr<SystemAssistServiceAppDelegate> delegate_;
    std::unique_ptr<XPCClient> client_;
};

TEST_F(SystemAssistServiceTest, LaunchLeavesTheCloudOutRepointsTheTextsAndMakesTheProductConfigurationCurrent) {
    launch();
    EXPECT_EQ(WexFoundation::CompositeKeyValueStore::disabledScopes(),
              (std::unordered_set<WexFoundation::SettingsScope>{WexFoundation::SettingsScope::cloud()}));
    EXPECT_EQ(WexFoundation::Bundle::localizationBundle()->textDomain(), "SystemAssist");
    EXPECT_EQ(platform::xpc::XPCLogConfig::current(), WexFoundation::XPCLatchConfig::wexloConfig());
    EXPECT_EQ(activatorsMade_, 0) << "nothing is made before a client asks";
    EXPECT_EQ(log_.linesHolding("applicationDidFinishLaunching(_:)"), 1u);
}

TEST_F(SystemAssistServiceTest, TheActivatorIsServedByProxyAndWillTerminateRestoresItsSuppressor) {
    launch();
    const auto server = endpointFrom(member::getServiceEndpoint);
    // Asked for on the main queue, where the service must be used. Equality shows that the client
    // was given the server's own endpoint.
    EXPECT_EQ(server, main_.sync([this] { return delegate().service().server().getEndpoint(); }));
    EXPECT_EQ(log_.linesHolding("Responding to getServiceEndpoint with " + server.description()), 1u);

    const auto endpoint = endpointFrom(member::getActivator);
    EXPECT_EQ(endpointFrom(member::getActivator), endpoint);
    EXPECT_EQ(activatorsMade_, 1);
    EXPECT_EQ(calls(), std::vector<std::string>{}) << "nothing is suppressed before activate";

    const auto activator = client().remoteObject(endpoint);
    // activate() queues apply() on the main queue before it returns, and call() waits for the
    // reply before the next request goes out. The suppressor therefore exists when the temporary
    // restore arrives.
    activator.call(member::activate, {}, kWait);
    activator.call(member::temporarilyDisableHUDSuppression, {}, kWait);
    activator.call(member::reEnableTemporarilyDisabledHUDSuppression, {}, kWait);
    activator.call(member::restoreSystemHUD, {}, kWait);
    EXPECT_EQ(calls(), (std::vector<std::string>{"activate", "temporarilyRestore", "undo", "restore"}));

    client().serviceObject().value().call(member::willTerminate, {}, kWait);
    // The second way into willTerminate(): the client's request came straight to the service, this
    // one goes through the delegate. Each adds one "restore" to the one from restoreSystemHUD(),
    // which makes three, and no "release" follows.
    main_.sync([this] { delegate().applicationWillTerminate(); });
    EXPECT_EQ(calls(), (std::vector<std::string>{"activate", "temporarilyRestore", "undo", "restore", "restore", "restore"}))
        << "the suppressor stays";
    // Two lines, one for each way in. The delegate's own "applicationWillTerminate(_:)" does not
    // match, as it differs in the capital W and in the brackets.
    EXPECT_EQ(log_.linesHolding("willTerminate()"), 2u);
    EXPECT_EQ(log_.linesHolding("applicationWillTerminate(_:)"), 1u);
}

TEST_F(SystemAssistServiceTest, WillTerminateWithoutASuppressorOnlyLogs) {
    // Turned off before activation, so the first value is false and apply() resets a pointer that
    // is already null.
    setting_->setWrappedValue(false);
    launch();
    client().remoteObject(endpointFrom(member::getActivator)).call(member::activate, {}, kWait);
    client().serviceObject().value().call(member::willTerminate, {}, kWait);
    main_.sync([this] { delegate().applicationWillTerminate(); });
    EXPECT_EQ(calls(), std::vector<std::string>{});
    EXPECT_EQ(log_.linesHolding("willTerminate()"), 2u);
}

TEST_F(SystemAssistServiceTest, AServiceWithoutItsActivatorMakerOrAuthenticatorIsRefused) {
    // Each of the two calls leaves out one required option and supplies the other, so neither
    // check can hide behind the other.
    EXPECT_THROW(SystemAssistService::make({.authenticator = std::make_shared<WexFoundation::BuiltInXPCCodeRequirementConnectionAuthenticator>(),
                                            .mainQueue = main_}),
                 std::invalid_argument);
    EXPECT_THROW(SystemAssistService::make({.makeActivator = [this] { return makeActivator(); }, .mainQueue = main_}),
                 std::invalid_argument);
}

} // namespace
