// The settings application's runtime as main() builds it, on a private
// session bus where a fake helper holds the helper's name and no system bus
// answers: every factory and action it hands out (the panes' options, the
// enrollment and onboarding steps, the diagnosis steps, the helper's device
// actions) finds the services it needs, and the panes' buttons give their
// results as a user clicks them in the settings window it opens.

#include "Wexlo/App/SettingsAppRuntime.hpp"
#include "Wexlo/App/tests/AppTestSupport.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentScreen.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentServices.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentWindow.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Settings/Devices/Qt/DeviceSettingsController2026.hpp"
#include "Wexlo/Settings/DevicesAndAdvancedPaneOptions.hpp"
#include "Wexlo/Settings/SettingsTabHelperOverlayView.hpp"
#include "Wexlo/Shell/ShellAppServices.hpp"

#include "WexUI/Shell/WexloHelperServiceClient.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "software-update/WexSoftwareUpdateCenter.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/ui/AlertPresenter.hpp"
#include "platform/workspace/InMemoryWorkspace.hpp"

#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QQuickItem>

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

// A private session bus, no system bus, and the fake helper (not serving
// until asked); the runtime is made by each test.
class RuntimeOnPrivateBus : public ::testing::Test {
protected:
    RuntimeOnPrivateBus() {
        environment.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-system-bus").string());
        // dconf's connection to the private bus would end the process with
        // SIGTERM when the bus stops.
        environment.set("GSETTINGS_BACKEND", "memory");
        bus.emplace(folder.path(), "");
    }
    ~RuntimeOnPrivateBus() override {
        runtime.reset();
        helper->stopServing();
        EXPECT_TRUE(bus->stop());
    }
    void makeRuntime() { runtime.emplace(Wexlo::SettingsAppRuntime::Options{.alerts = alerts, .workspace = workspace}); }

    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    std::optional<WexTesting::PrivateSessionBus> bus;
    std::shared_ptr<WexUI::FakeHelper> helper = std::make_shared<WexUI::FakeHelper>();
    std::shared_ptr<AppTesting::RecordingAlerts> alerts = std::make_shared<AppTesting::RecordingAlerts>();
    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace = std::make_shared<platform::workspace::InMemoryWorkspace>();
    std::optional<Wexlo::SettingsAppRuntime> runtime;
};

class SettingsRuntime : public RuntimeOnPrivateBus {
protected:
    SettingsRuntime() {
        helper->serve(WexFoundation::XPCServiceID::WexloHelper());
        makeRuntime();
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
    // The uninstaller removes the keychain's items and the helper's autostart entry.
    ASSERT_TRUE(advanced.keychain);
    EXPECT_NE(advanced.keychain(), nullptr);
    EXPECT_EQ(advanced.helperAutostartEntry.filename(), WexFoundation::kHelperAppBundleID() + ".desktop");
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
    const auto enrollment = devices.enrollmentServices;
    ASSERT_NE(enrollment, nullptr);
    EXPECT_NE(devices.makePairMacDeviceStep(enrollment), nullptr);
    EXPECT_NE(enrollment->makePairMacDeviceStep(), nullptr);
    EXPECT_NE(enrollment->makePairMobileDeviceStep(), nullptr);
    EXPECT_TRUE(WexTesting::waitFor([&] { return enrollment->hasHelperConnection(); }));
    // Restoring a removed mobile device blocks: off the main queue.
    auto restored = std::async(std::launch::async, [&] { enrollment->restoreMobileDevice("PHONE", std::nullopt); });
    EXPECT_TRUE(helperAsked("restoreMobileDevice"));
    EXPECT_TRUE(WexTesting::waitFor([&] { return restored.wait_for(0s) == std::future_status::ready; }));
    restored.get();
    auto classic = devices.observeClassicClient([](Wexlo::DeviceSettingsController2026::ClassicClient) {});

    // The onboarding's steps and the feedback form's diagnosis steps.
    const auto onboarding = runtime->onboardingEnvironment();
    EXPECT_NE(onboarding.makePermissionsStep(), nullptr);
    EXPECT_NE(onboarding.makeInstallStep(), nullptr);
    EXPECT_NE(onboarding.makeAnalyticsStep(), nullptr);
    EXPECT_EQ(runtime->diagnosisSteps().size(), 4U);
}

// Onboarding done: the launch opens the settings window, which connects to
// the fake helper. Each button of the Advanced pane and the Mac pairing of
// the Devices pane then gives its result.
TEST_F(SettingsRuntime, ThePanesButtonsGiveTheirResultsOverTheHelper) {
    const auto services = runtime->settingsServices();
    services.preferences->hasCompletedOrvaneOnboarding().setWrappedValue(true);
    services.preferences->isAutomaticallyCheckForUpdatesEnabled().setWrappedValue(true);
    platform::defaults::Defaults::standard().setValue(WexBase::Value(true), "WMDisableHelperInstall");
    ASSERT_FALSE(platform::dispatch::mainQueue().sync([&] { return services.updates->automaticallyCheckForUpdates(); }));
    platform::dispatch::mainQueue().sync([&] { runtime->launch(); });
    // The launch started the update centre with the stored switches.
    EXPECT_TRUE(platform::dispatch::mainQueue().sync([&] { return services.updates->automaticallyCheckForUpdates(); }));
    auto& presenter = runtime->delegate().prefsWindowController();
    QWidget* window = presenter.window();
    ASSERT_TRUE(WexTesting::waitFor([&] { return window->isVisible(); }));
    presenter.selectTab("advanced");
    const auto button = [&](const char* name) { return WexTesting::find<QPushButton>(window, name); };
    ASSERT_NE(button("exportBatteryAlertsButton"), nullptr);
    ASSERT_TRUE(WexTesting::waitFor([&] { return button("exportBatteryAlertsButton")->isEnabled(); }))
        << "the helper's connection enables the maintenance buttons";

    // Export writes the file the panel names and shows it in the file manager.
    const fs::path exported = folder.path() / "alerts.json";
    {
        AppTesting::PanelDriver panel(exported);
        WexTesting::click(button("exportBatteryAlertsButton"));
    }
    ASSERT_TRUE(fs::exists(exported));
    EXPECT_GT(fs::file_size(exported), 0U);
    EXPECT_EQ(workspace->revealedFiles(), std::vector<std::string>{exported.string()});
    // Importing it back finds nothing for a known device, and says so.
    {
        AppTesting::PanelDriver panel(exported);
        WexTesting::click(button("importBatteryAlertsButton"));
    }
    ASSERT_FALSE(alerts->shown.empty());
    EXPECT_EQ(alerts->shown.back().messageText, "Can't Import");

    // Reload asks the helper; Clear empties the widget cache and asks the
    // helper too. Each button is then done.
    WexTesting::click(button("reloadAssetCacheButton"));
    EXPECT_TRUE(helperAsked("clearAssetCaches"));
    const fs::path widgetCache = platform::paths::cacheDirectory() / "widgets";
    fs::create_directories(widgetCache);
    std::ofstream(widgetCache / "entry.plist") << "cached";
    WexTesting::click(button("clearWidgetCacheButton"));
    EXPECT_FALSE(fs::exists(widgetCache / "entry.plist"));
    EXPECT_TRUE(helperAsked("clearWidgetCaches"));
    for (const char* name : {"reloadAssetCacheButton", "clearWidgetCacheButton"}) {
        EXPECT_TRUE(WexTesting::waitFor([&] { return button(name)->toolTip() == QStringLiteral("This is done"); })) << name;
    }

    // Adding another computer opens the enrollment at the chooser; its Mac
    // row makes this computer's pairing step, which says that no local
    // network service answers (no Avahi on the test's buses).
    // A known headset's Battery Alerts… button asks the helper for its window.
    WexFoundation::DeviceDescription headset{.id = "HEADSET", .name = "Test Buds"};
    headset.address = WexBase::Data{0x20, 0, 0, 0, 0, 1};
    services.preferences->deviceDescriptions()->addOrUpdate(WexFoundation::deviceFromDescription(headset, *services.knowledge));
    presenter.selectTab("devices");
    QPushButton* alertsButton = nullptr;
    ASSERT_TRUE(WexTesting::waitFor([&] {
        auto* row = WexTesting::find<QWidget>(window, "deviceRow.HEADSET");
        return row && (alertsButton = WexTesting::find<QPushButton>(row, "batteryAlertsButton")) != nullptr;
    }));
    WexTesting::click(alertsButton);
    EXPECT_TRUE(helperAsked("configureBatteryAlerts"));
    auto* screen = AppTesting::openEnrollment(window);
    ASSERT_NE(screen, nullptr) << "Add device opens the enrollment at its first step";
    EXPECT_EQ(screen->helperOverlayReason(), QString()) << "the helper is connected";
    EXPECT_TRUE(AppTesting::pairThisComputerSaysNoLocalNetwork(screen)) << AppTesting::macStepMessage(screen);
    {
        // The status block, the message included, ends above the strip the
        // window lays along its bar while the step wants it.
        auto* status = WexTesting::find<QQuickItem>(screen->rootObject(), "phaseStatus");
        auto* strip = WexTesting::find<QQuickItem>(screen->rootObject(), "headerBackdrop");
        ASSERT_TRUE(status && strip);
        ASSERT_TRUE(strip->isVisible());
        const QRectF shown = status->mapRectToScene(QRectF(0, 0, status->width(), status->height()));
        EXPECT_LE(shown.bottom(), strip->mapToScene(QPointF(0, 0)).y()) << "the message runs under the strip";
        EXPECT_LE(shown.bottom(), screen->height());
    }

    // The helper goes: the enrollment's overlay covers the step.
    helper->stopServing();
    EXPECT_TRUE(WexTesting::waitFor([&] { return screen->helperOverlayReason() == QStringLiteral("connectionFailed"); }, 20s));
    EXPECT_TRUE(WexTesting::waitFor([&] { return WexTesting::findByName(screen->rootObject(), "helperConnectionOverlay") != nullptr; }));
}

// The Wexlo menu's "Check for Updates…", triggered from the window system's
// event as a click is, runs the check on the main queue (the update centre's
// own): the user is told its outcome instead of the application stopping.
TEST_F(SettingsRuntime, TheMenusCheckForUpdatesRunsTheCheck) {
    const auto services = runtime->settingsServices();
    services.preferences->hasCompletedOrvaneOnboarding().setWrappedValue(true);
    platform::defaults::Defaults::standard().setValue(WexBase::Value(true), "WMDisableHelperInstall");
    platform::dispatch::mainQueue().sync([&] { runtime->launch(); });
    QAction* item = runtime->delegate().checkForUpdatesMenuItem();
    ASSERT_NE(item, nullptr);
    const auto before = alerts->shown.size();
    item->trigger();
    EXPECT_TRUE(WexTesting::waitFor([&] { return alerts->shown.size() > before; }, 20s)) << "no outcome shown";
}

// The helper enabled but not running: the Devices pane opens under the
// overlay, and its Try Again asks the helper's login agent to start the
// helper. The test points the agent at a stand-in program that only leaves a
// mark, then takes the helper's name itself as the started helper would.
class SettingsRuntimeWithoutHelper : public RuntimeOnPrivateBus {
protected:
    SettingsRuntimeWithoutHelper() {
        const fs::path program = folder.path() / "helper-stand-in";
        std::ofstream(program) << "#!/bin/sh\necho started > '" << started.string() << "'\n";
        fs::permissions(program, fs::perms::owner_all);
        const fs::path autostart = folder.path() / "autostart";
        fs::create_directories(autostart);
        std::ofstream(autostart / (WexFoundation::kHelperAppBundleID() + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=Wexlo Helper\nExec=" << program.string() << "\n";
        environment.set("WEXLO_TEST_HELPER_EXECUTABLE", program.string());
        environment.set("WEXLO_TEST_AUTOSTART_FOLDER", autostart.string());
    }

    // Opens the settings window on the Devices pane, covered by the overlay
    // for a lost connection; returns its primary button.
    QPushButton* openUnderTheOverlay(std::chrono::milliseconds launchTimeout) {
        environment.set("WEXLO_TEST_HELPER_LAUNCH_TIMEOUT_MS", std::to_string(launchTimeout.count()));
        makeRuntime();
        const auto services = runtime->settingsServices();
        services.preferences->hasCompletedOrvaneOnboarding().setWrappedValue(true);
        services.preferences->isHelperAppEnabled().setWrappedValue(true);
        platform::defaults::Defaults::standard().setValue(WexBase::Value(true), "WMDisableHelperInstall");
        platform::dispatch::mainQueue().sync([&] { runtime->launch(); });
        auto& presenter = runtime->delegate().prefsWindowController();
        window = presenter.window();
        if (!WexTesting::waitFor([&] { return window->isVisible(); })) return nullptr;
        presenter.selectTab("devices");
        QPushButton* button = nullptr;
        WexTesting::waitFor([&] {
            button = WexTesting::find<QPushButton>(window, "helperOverlayPrimaryButton");
            return button && button->isVisible() && button->isEnabled();
        });
        return button;
    }
    bool overlayShown() const {
        auto* button = WexTesting::find<QPushButton>(window, "helperOverlayPrimaryButton");
        return button && button->isVisible();
    }

    const fs::path started = folder.path() / "started";
    QWidget* window = nullptr;
};

TEST_F(SettingsRuntimeWithoutHelper, TryAgainStartsTheHelperThroughItsLoginAgent) {
    QPushButton* tryAgain = openUnderTheOverlay(20s);
    ASSERT_NE(tryAgain, nullptr) << "the overlay covers the Devices pane";
    EXPECT_FALSE(fs::exists(started));
    WexTesting::click(tryAgain);
    EXPECT_FALSE(tryAgain->isEnabled()) << "the attempt holds the buttons";
    ASSERT_TRUE(WexTesting::waitFor([&] { return fs::exists(started); })) << "the login agent started the helper's program";
    helper->serve(WexFoundation::XPCServiceID::WexloHelper());
    EXPECT_TRUE(WexTesting::waitFor([&] { return !overlayShown(); }, 15s)) << "the overlay leaves once the helper answers";
}

TEST_F(SettingsRuntimeWithoutHelper, ATryAgainThatFailsGivesTheButtonsBack) {
    QPushButton* tryAgain = openUnderTheOverlay(300ms);
    ASSERT_NE(tryAgain, nullptr) << "the overlay covers the Devices pane";
    WexTesting::click(tryAgain);
    EXPECT_FALSE(tryAgain->isEnabled()) << "the attempt holds the buttons";
    ASSERT_TRUE(WexTesting::waitFor([&] { return fs::exists(started); })) << "the login agent started the helper's program";
    // Nobody takes the helper's name: the attempt fails.
    EXPECT_TRUE(WexTesting::waitFor([&] { return tryAgain->isEnabled(); }, 10s)) << "the buttons are given back";
    EXPECT_TRUE(overlayShown());
    auto* message = WexTesting::find<QLabel>(window, "helperOverlayMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), Wexlo::SettingsTabHelperOverlayView::message(Wexlo::HelperOverlayReason::connectionFailed));
}

} // namespace
