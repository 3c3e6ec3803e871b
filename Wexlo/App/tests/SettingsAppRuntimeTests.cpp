// The settings application's runtime as main() builds it, on a private
// session bus where a fake helper holds the helper's name and no system bus
// answers: every factory and action it hands out (the panes' options, the
// enrollment and onboarding steps, the diagnosis steps, the helper's device
// actions) finds the services it needs.

#include "Wexlo/App/SettingsAppRuntime.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentServices.hpp"
#include "Wexlo/Settings/DevicesAndAdvancedPanesRuntime.hpp"
#include "Wexlo/Shell/ShellAppServices.hpp"

#include "WexUI/Shell/WexloHelperServiceClient.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Records each alert and answers it with the first button.
class RecordingAlerts final : public platform::ui::AlertPresenter {
public:
    void present(platform::ui::Alert alert, Reply reply) override {
        shown.push_back(std::move(alert));
        reply(platform::ui::firstButtonResponse);
    }
    void dismissAll() override {}
    std::vector<platform::ui::Alert> shown;
};

class SettingsRuntime : public ::testing::Test {
protected:
    SettingsRuntime() {
        environment.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-system-bus").string());
        // dconf's connection to the private bus would end the process with
        // SIGTERM when the bus stops.
        environment.set("GSETTINGS_BACKEND", "memory");
        bus.emplace(folder.path(), "");
        helper->serve(WexFoundation::XPCServiceID::WexloHelper());
        runtime.emplace(Wexlo::SettingsAppRuntime::Options{.alerts = alerts});
    }
    ~SettingsRuntime() override {
        runtime.reset();
        helper->stopServing();
        EXPECT_TRUE(bus->stop());
    }

    // Waits, serving the main queue, for the helper to have been asked `member`.
    bool helperAsked(const std::string& member, std::chrono::milliseconds bound = 10s) {
        return WexTesting::waitFor(
            [&] {
                const auto calls = helper->calls().values();
                return std::find(calls.begin(), calls.end(), member) != calls.end();
            },
            bound);
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    std::optional<WexTesting::PrivateSessionBus> bus;
    std::shared_ptr<WexUI::FakeHelper> helper = std::make_shared<WexUI::FakeHelper>();
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    std::optional<Wexlo::SettingsAppRuntime> runtime;
};

TEST_F(SettingsRuntime, EveryFactoryAndActionItHandsOutFindsItsServices) {
    const auto services = runtime->settingsServices();
    services.helperClient->activate();
    services.shell->activate();

    // The Advanced pane's actions.
    const auto advanced = Wexlo::liveAdvancedSettingsOptions(services);
    const fs::path widgetCache = platform::paths::cacheDirectory() / "widgets";
    fs::create_directories(widgetCache);
    std::ofstream(widgetCache / "entry.plist") << "cached";
    advanced.cleanChronoCache();
    EXPECT_FALSE(fs::exists(widgetCache / "entry.plist"));
    EXPECT_FALSE(advanced.hostDeviceName().empty());
    std::optional<bool> cleared;
    advanced.clearAssetCaches([&](bool succeeded) { cleared = succeeded; });
    EXPECT_TRUE(helperAsked("clearAssetCaches"));
    EXPECT_TRUE(WexTesting::waitFor([&] { return cleared.has_value(); }));
    EXPECT_EQ(cleared, std::optional<bool>(true));
    std::optional<bool> restarted;
    advanced.restartNotificationCenter([&](bool succeeded) { restarted = succeeded; });
    EXPECT_TRUE(helperAsked("clearWidgetCaches"));
    EXPECT_TRUE(WexTesting::waitFor([&] { return restarted.has_value(); }));

    // The Devices pane's actions and the enrollment steps it makes.
    auto devices = Wexlo::liveDeviceSettingsOptions(services);
    WexFoundation::DeviceDescription headset{.id = "HEADSET", .name = "Test Buds"};
    headset.address = WexBase::Data{0x20, 0, 0, 0, 0, 1};
    devices.configureBatteryAlerts(headset);
    EXPECT_TRUE(helperAsked("configureBatteryAlerts"));
    const auto enrollment = std::make_shared<Wexlo::DeviceEnrollmentServices>(
        Wexlo::DeviceEnrollmentServices{.storage = services.preferences->deviceDescriptions(), .alerts = alerts});
    EXPECT_NE(devices.makePairMacDeviceStep(enrollment), nullptr);
    auto classic = devices.observeClassicClient([](Wexlo::DeviceSettingsController2026::ClassicClient) {});

    // The onboarding's steps and the feedback form's diagnosis steps.
    const auto onboarding = runtime->onboardingEnvironment();
    EXPECT_NE(onboarding.makePermissionsStep(), nullptr);
    EXPECT_NE(onboarding.makeInstallStep(), nullptr);
    EXPECT_NE(onboarding.makeAnalyticsStep(), nullptr);
    EXPECT_EQ(runtime->diagnosisSteps().size(), 4U);
}

} // namespace
