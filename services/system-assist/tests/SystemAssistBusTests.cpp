// The SystemAssist executable as a real process, started on demand by a
// private session bus from the build tree's service file, with this test
// process (which carries a recorded identity) as its client and as the other
// process that writes the setting.

#include "services/system-assist/ControlCenterSuppressor.hpp"
#include "services/system-assist/SystemAssistInterface.hpp"
#include "services/system-assist/SystemAssistLog.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/Settings/SettingsKey.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/notify/NotifyCenter.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

using namespace SystemAssist;
using namespace std::chrono_literals;
using platform::xpc::XPCClient;
using platform::xpc::XPCObject;

namespace {

// Every wait: long enough for a first start under load.
constexpr auto kBusWait = 30s;

// Gives each test its own bus and judges the service from outside: by the state kept under the
// notification name, by the disk log and by the exit status. The first use of client() or a
// separate client program makes the bus start the service, so a test can write the setting before
// that.
class SystemAssistBus : public ::testing::Test {
protected:
    // One home for the process: it opens the app-group suite once, where the
    // suite stays for the process's life (repeated runs included).
    static const std::filesystem::path& home() {
        // Made by the first call and shared by the later tests of this process. Settings and logs
        // left by one test are therefore visible to the next, which is why tests write the setting
        // first and compare log counts instead of expecting fixed ones.
        static const WexTesting::TemporaryFolder folder;
        return folder.path();
    }

    void SetUp() override {
        // The bus hands this environment to the service it starts.
        environment_.set("WEXLO_HOME", home().string());
        // A virtual call, so a derived fixture chooses the level. It has to be set before the bus
        // is made below.
        environment_.set("WEXLO_OS_VERSION", platformLevel());
        environment_.set("WEXLO_TESTING", "1");
        // Reaches this test process only, since the service runs in a process of its own.
        WexFoundation::DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
        bus_.emplace(folder_.path(), WEXLO_DBUS_SERVICE_DIRECTORY);
        center_ = platform::notify::NotifyCenter::openUserCenter();
        // The registration is needed for its handle, which getState() takes; the handler is empty
        // because the tests poll the state.
        reader_ = center_->registerHandler(ControlCenterSuppressor::kNotificationName, [] {});
    }
    void TearDown() override {
        // The client goes first, as its connection runs over the bus that is stopped next.
        client_.reset();
        if (bus_) {
            EXPECT_TRUE(bus_->stop());
        }
        (void)center_->cancel(reader_);
        WexFoundation::DiskLog::flush();
    }

    // The platform level the service runs at; none: this build's.
    virtual std::optional<std::string> platformLevel() const { return std::nullopt; }

    XPCClient& client() {
        if (!client_) {
            client_ = std::make_unique<XPCClient>(WexFoundation::XPCServiceID::systemAssist(), XPCClient::Options{});
            client_->connect();
        }
        return *client_;
    }
    // Calls a member that takes no arguments and answers with one endpoint. A failure is recorded
    // and an empty endpoint returned, because the ASSERT macros cannot be used in a function that
    // returns a value.
    platform::xpc::XPCEndpoint endpointFrom(const char* member) {
        const auto service = client().serviceObject();
        EXPECT_TRUE(service);
        if (!service) return {};
        const auto reply = service->call(member, {}, kBusWait);
        EXPECT_EQ(reply.size(), 1u);
        const auto endpoint = reply.empty() ? std::nullopt : reply.front().endpointValue();
        EXPECT_TRUE(endpoint) << member;
        return endpoint.value_or(platform::xpc::XPCEndpoint{});
    }

    // The setting as another process of the product writes it.
    void writeSetting(bool hide) {
        if (!setting_) {
            setting_ = WexFoundation::SettingsKeyBacked<bool>::make(
                false, WexFoundation::SettingsKey::hideNativeVolumeHUD, {WexFoundation::SettingsScope::appGroup()},
                WexFoundation::CompositeKeyValueStore::makeWexloStore());
        }
        setting_->setWrappedValue(hide);
    }
    // The number kept under the notification name: 1 while the display is suppressed, 0 once it is
    // let through or before anything was suppressed.
    std::uint64_t notificationState() {
        const std::uint64_t state = center_->getState(reader_);
        return state;
    }
    // Polls, because a change has to cross from this process through the service's observer and
    // its main queue before the state moves. Gives false when kBusWait runs out.
    bool stateBecomes(std::uint64_t wanted) {
        return WexTesting::waitUntil([&] { return notificationState() == wanted; }, kBusWait);
    }
    // Finds the service among the processes the bus started by the executable each one runs. The
    // /proc link is already resolved, so the expected path is made canonical before comparing. A
    // process whose link cannot be read, for example because it has ended, is skipped.
    std::optional<pid_t> serviceProcess() const {
        for (const pid_t process : bus_->startedProcesses()) {
            std::error_code error;
            const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error);
            if (!error && executable == std::filesystem::canonical(WEXLO_SYSTEM_ASSIST_EXECUTABLE)) return process;
        }
        return std::nullopt;
    }
    // Counts occurrences, so two on one line give 2. The search resumes one character after each
    // match, and overlapping matches count too: "aa" is found twice in "aaa".
    std::size_t linesHolding(const std::string& category, const std::string& text) {
        const auto log = diskLog(category);
        std::size_t count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }
    // A log file that does not exist yet reads as an empty string, so counts begin at 0.
    std::string diskLog(const std::string& category) {
        std::ifstream file(WexFoundation::DiskLog::logsDirectoryURL() / systemAssistLogSubsystem() / (category + ".log"));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Declared before bus_, so the folder is destroyed after the bus that works in it.
    WexTesting::TemporaryFolder folder_;
    WexTesting::ScopedEnvironment environment_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::shared_ptr<platform::notify::NotifyCenter> center_;
    int reader_ = 0;
    std::unique_ptr<XPCClient> client_;
    std::shared_ptr<WexFoundation::SettingsKeyBacked<bool>> setting_;
};

// The state is expected to run 0, 1, 0, 1, 0, 1, 0, 1 and, after the exit, 0. Each value is
// awaited before the next step, since two quick changes could otherwise pass between polls unseen.
TEST_F(SystemAssistBus, TheActivatorByProxyFollowsTheSettingWrittenByAnotherProcess) {
    writeSetting(true);
    const auto server = endpointFrom(member::getServiceEndpoint);
    EXPECT_FALSE(server.busName.empty());
    const auto activatorEndpoint = endpointFrom(member::getActivator);
    EXPECT_EQ(endpointFrom(member::getActivator), activatorEndpoint) << "one activator, exported once";
    EXPECT_EQ(notificationState(), 0u) << "nothing is suppressed before activate";

    const auto activator = client().remoteObject(activatorEndpoint);
    activator.send(member::activate, {});
    EXPECT_TRUE(stateBecomes(1)) << "the setting was on at activation";

    writeSetting(false);
    EXPECT_TRUE(stateBecomes(0)) << "the setting turned off";
    writeSetting(true);
    EXPECT_TRUE(stateBecomes(1)) << "the setting turned on again";
    activator.send(member::temporarilyDisableHUDSuppression, {});
    EXPECT_TRUE(stateBecomes(0));
    activator.send(member::reEnableTemporarilyDisabledHUDSuppression, {});
    EXPECT_TRUE(stateBecomes(1));
    client().serviceObject()->send(member::willTerminate, {});
    EXPECT_TRUE(stateBecomes(0)) << "willTerminate lets the display through";
    // With the suppressor dropped, this call would do nothing and the state would stay at 0.
    activator.send(member::reEnableTemporarilyDisabledHUDSuppression, {});
    EXPECT_TRUE(stateBecomes(1)) << "the suppressor stayed";

    const auto process = serviceProcess();
    ASSERT_TRUE(process);
    kill(*process, SIGTERM);
    // An exit status of 0 shows that SIGTERM led main() through its orderly stop.
    EXPECT_EQ(bus_->waitForExit(*process, kBusWait), 0);
    EXPECT_EQ(notificationState(), 0u) << "the end of the service lets the display through";
    const auto log = diskLog("SystemHUDSuppressionActivator");
    EXPECT_NE(log.find("Suppression active: true"), std::string::npos) << log;
    EXPECT_NE(log.find("Suppression active: false"), std::string::npos) << log;
}

TEST_F(SystemAssistBus, AClientWithoutTheProductsIdentityIsRefused) {
    // With the setting on, a state of 0 further down cannot be explained by the setting.
    writeSetting(true);
    // A separate executable is needed, because this test process carries an identity the service
    // accepts.
    platform::posix::SpawnOptions intruder;
    intruder.arguments = {WEXLO_SYSTEM_ASSIST_INTRUDER};
    const auto result = platform::posix::ChildProcess::run(intruder);
    // The bus started the service for it; the service refused its connection.
    EXPECT_EQ(result.output, "no connection\n");
    // Proves that the service did start, so the missing connection was a refusal and not a failed
    // start.
    EXPECT_TRUE(serviceProcess());
    EXPECT_EQ(notificationState(), 0u);
    // The same service serves this process, which carries an identity.
    const auto activator = client().remoteObject(endpointFrom(member::getActivator));
    activator.send(member::activate, {});
    EXPECT_TRUE(stateBecomes(1));
}

// Below 26.0 the service makes the process suppressor, whose table is empty
// on Linux: the setting is followed, and nothing is signalled or stored.
class SystemAssistBusBelow26 : public SystemAssistBus {
protected:
    // Travels to the service as WEXLO_OS_VERSION; being below 26.0.0, it makes the factory choose
    // OSDUIHelperProcessSuppressor.
    std::optional<std::string> platformLevel() const override { return "25.0"; }
};

TEST_F(SystemAssistBusBelow26, TheProcessSuppressorFollowsTheSettingAndTouchesNothing) {
    const std::string followed = "Suppression active: true";
    // Both counts are taken beforehand because the shared home may already hold lines from earlier
    // tests.
    const auto followedBefore = linesHolding("SystemHUDSuppressionActivator", followed);
    const auto statesBefore = linesHolding("ControlCenterSuppressor", "setSystemHUDSuppressed");
    writeSetting(true);
    const auto activator = client().remoteObject(endpointFrom(member::getActivator));
    activator.send(member::activate, {});
    // The log is what the test can wait for here, as this suppressor leaves the notification state
    // alone.
    ASSERT_TRUE(WexTesting::waitUntil(
        [&] { return linesHolding("SystemHUDSuppressionActivator", followed) > followedBefore; }, kBusWait));
    activator.send(member::temporarilyDisableHUDSuppression, {});
    activator.send(member::restoreSystemHUD, {});

    // The end drains the main queue: the suppressor was made, used and released.
    const auto process = serviceProcess();
    ASSERT_TRUE(process);
    kill(*process, SIGTERM);
    EXPECT_EQ(bus_->waitForExit(*process, kBusWait), 0);
    EXPECT_EQ(linesHolding("ControlCenterSuppressor", "setSystemHUDSuppressed"), statesBefore);
    EXPECT_EQ(notificationState(), 0u);
}

} // namespace
