// The settings panes against the real WexloHelper: the helper runs once for
// the suite on a private session bus, in a home of the suite's own and
// without a display; each test builds the settings application's runtime in
// this process (offscreen), opens its settings window, which connects to
// that helper, and clicks one pane button as a user does. Each button gives
// the helper's real result: the export holds what the helper stored, the
// import brings back what the helper deleted, the caches the helper keeps
// are emptied, the battery-alert window is refused with the helper's
// reason, and this computer's pairing step runs.

#include "Wexlo/App/SettingsAppRuntime.hpp"
#include "Wexlo/App/tests/AppTestSupport.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentScreen.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentWindow.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Settings/Devices/Qt/DeviceSettingsController2026.hpp"

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertsExport.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/workspace/InMemoryWorkspace.hpp"
#include "platform/xpc/XPCNameHolder.hpp"

#include "WexCore/Intents/Intents.hpp"
#include "Wexlo/Settings/General/Qt/GeneralSettingsScreen.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "platform/intents/INIntentResponse.hpp"
#include "platform/xpc/PlainInterfaceClient.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QPushButton>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The scripting connection's object path below "/": its bus name with "/" for ".".
std::string scriptingPath() {
    auto path = WexFoundation::kHelperAppBundleID() + ".Scripting";
    std::replace(path.begin(), path.end(), '.', '/');
    return path;
}

// The headset the registry knows before the helper starts.
WexFoundation::DeviceDescription knownHeadset() {
    WexFoundation::DeviceDescription headset{.id = "HEADSET", .name = "Test Buds", .model = "Device8,1"};
    headset.pid = 8206;
    headset.address = WexBase::Data{0x20, 0, 0, 0, 0, 1};
    return headset;
}

// The real helper for the whole suite: its bus, its home (this process's
// too) and its log, which the tests' failures print.
struct RunningHelper {
    RunningHelper() {
        environment.set("WEXLO_HOME", (folder.path() / "home").string());
        environment.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-system-bus").string());
        environment.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (folder.path() / "no-usbmuxd.sock").string());
        environment.set("PULSE_SERVER", "unix:" + (folder.path() / "no-sound-server").string());
        // dconf's connection to the private bus would end the process with
        // SIGTERM when the bus stops.
        environment.set("GSETTINGS_BACKEND", "memory");
        environment.set("INVOCATION_ID", std::nullopt);
        WexFoundation::AssetLocations::resetForTesting();
        bus.emplace(folder.path(), WEXLO_DBUS_SERVICE_DIRECTORY);
        // What the helper finds at its start: the headset in the registry and
        // scripting switched on (a signed setting, written through the store).
        {
            WexCore::ProcessStores stores;
            stores.registry->addOrUpdate(WexFoundation::deviceFromDescription(knownHeadset(), *stores.knowledge));
            written = stores.settings->writeValue(true, WexFoundation::SettingsKey::scriptingEnabled,
                                                  {WexFoundation::SettingsScope::appGroup()});
        }
        // Without a display (this process's offscreen platform is not its):
        // no tray, no windows. Its output goes to a file, read on failure.
        child = WexTesting::spawnWithOutput(
            {"/bin/sh", "-c",
             "exec /usr/bin/env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY WEXLOHELPER_LAUNCH_CONTEXT=launchAgent "
             "\"$0\" >\"$1\" 2>&1",
             WEXLO_HELPER_EXECUTABLE, log.string()});
        ::close(child.output);
    }

    // Whether the helper holds its bus name, waited for with a bound (none:
    // asked once).
    bool serves(std::chrono::milliseconds bound = 60s) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto holder = platform::xpc::busNameHolder(WexFoundation::XPCServiceID::WexloHelper().name(), 2s);
            if (holder && holder->processID == child.pid) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
    }

    std::string output() const { return "helper's output:\n" + fileText(log); }

    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    std::optional<WexTesting::PrivateSessionBus> bus;
    fs::path log = folder.path() / "helper.log";
    bool written = false;
    WexTesting::SpawnedChild child;
};

class PanesOverTheHelper : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        helper_ = new RunningHelper;
        ASSERT_TRUE(helper_->written);
        ASSERT_TRUE(helper_->serves()) << helper_->output();
    }
    static void TearDownTestSuite() {
        if (!helper_) return;
        ::kill(helper_->child.pid, SIGTERM);
        const auto status = WexTesting::waitForExit(helper_->child.pid, 30s);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << helper_->output();
        EXPECT_TRUE(helper_->bus->stop());
        delete helper_;
        helper_ = nullptr;
    }

    // Onboarding done and no helper installation: the launch opens the
    // settings window, which connects to the running helper.
    void SetUp() override {
        ASSERT_NE(helper_, nullptr);
        ASSERT_TRUE(helper_->serves(0ms)) << helper_->output();
        runtime.emplace(Wexlo::SettingsAppRuntime::Options{.alerts = alerts, .workspace = workspace});
        services = runtime->settingsServices();
        services.preferences->hasCompletedOrvaneOnboarding().setWrappedValue(true);
        platform::defaults::Defaults::standard().setValue(WexBase::Value(true), "WMDisableHelperInstall");
        platform::dispatch::mainQueue().sync([&] { runtime->launch(); });
        window = runtime->delegate().prefsWindowController().window();
        ASSERT_TRUE(WexTesting::waitFor([&] { return window->isVisible(); }));
    }
    void TearDown() override { runtime.reset(); }

    void selectTab(const std::string& tab) { runtime->delegate().prefsWindowController().selectTab(tab); }

    // The Advanced pane's button, once the helper's connection enabled it.
    QPushButton* advancedButton(const char* name) {
        selectTab("advanced");
        QPushButton* button = nullptr;
        EXPECT_TRUE(WexTesting::waitFor([&] {
            button = WexTesting::find<QPushButton>(window, name);
            return button && button->isEnabled();
        }, 30s)) << name << " is not enabled by the helper's connection\n" << helper_->output();
        return button;
    }

    // Whether the button says its task is done (the helper answered that it was).
    bool saysDone(const char* name) {
        return WexTesting::waitFor(
            [&] {
                auto* button = WexTesting::find<QPushButton>(window, name);
                return button && button->isVisible() &&
                       button->toolTip() == QString::fromStdString(WexFoundation::LocalizedStrings::ADVANCED_OPTION_TASK_COMPLETED_TOOLTIP());
            },
            30s);
    }

    // wexlo-script run once: its exit status and output (standard error included).
    static std::pair<int, std::string> scriptOnce(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", WEXLO_SCRIPT_EXECUTABLE});
        auto child = WexTesting::spawnWithOutput(arguments);
        std::pair<int, std::string> result{-1, WexTesting::readOutput(child.output, 60s).value_or("")};
        ::close(child.output);
        const auto status = WexTesting::waitForExit(child.pid, 60s);
        result.first = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
        return result;
    }

    // wexlo-script, once it reaches the helper's scripting (which comes up
    // shortly after the helper's name): its exit status and output.
    std::pair<int, std::string> script(std::vector<std::string> arguments) {
        std::pair<int, std::string> result{-1, ""};
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        do {
            result = scriptOnce(arguments);
            if (result.first == 0) break;
            std::this_thread::sleep_for(200ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return result;
    }

    static RunningHelper* helper_;
    std::shared_ptr<AppTesting::RecordingAlerts> alerts = std::make_shared<AppTesting::RecordingAlerts>();
    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace = std::make_shared<platform::workspace::InMemoryWorkspace>();
    std::optional<Wexlo::SettingsAppRuntime> runtime;
    Wexlo::SettingsEnvironment::Services services;
    QWidget* window = nullptr;
};

RunningHelper* PanesOverTheHelper::helper_ = nullptr;

// A script has the helper store a low-battery rule for the headset; the
// export, in the settings application, writes it to the file the panel
// names. Once the helper deleted it, the import of that file brings it back.
TEST_F(PanesOverTheHelper, ExportAndImportCarryTheBatteryAlertsTheHelperStores) {
    const auto stored = script({"set-low-alert", "Test Buds", "--threshold", "35"});
    ASSERT_EQ(stored.first, 0) << stored.second << helper_->output();
    const auto storage = services.preferences->batteryAlerts();
    ASSERT_TRUE(WexTesting::waitFor([&] { return !storage->allConfigurations().empty(); }, 20s))
        << "the helper's rule does not reach the settings application";

    auto* exportButton = advancedButton("exportBatteryAlertsButton");
    ASSERT_NE(exportButton, nullptr);
    const fs::path exported = helper_->folder.path() / "alerts.json";
    fs::remove(exported);
    {
        AppTesting::PanelDriver panel(exported);
        WexTesting::click(exportButton);
    }
    ASSERT_TRUE(fs::exists(exported));
    EXPECT_EQ(workspace->revealedFiles(), std::vector<std::string>{exported.string()});
    const auto reading = WexFoundation::BatteryAlertsExport::read(fileText(exported));
    ASSERT_FALSE(reading.incompatibleReason);
    const auto* entries = reading.document.contents.entries();
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->size(), 1U);
    const auto& entry = entries->front();
    EXPECT_EQ(entry.targetData.name, "Test Buds");
    EXPECT_EQ(entry.targetData.pid, 8206);
    // The rule the script set, beside what the helper keeps for the other parts.
    const auto& rules = entry.alertConfiguration.lowBatteryAlerts();
    EXPECT_TRUE(std::any_of(rules.begin(), rules.end(),
                            [](const auto& rule) { return std::abs(rule.second.value() - 0.35) < 1e-9 && rule.second.isEnabled(); }))
        << rules.size() << " rules, none on at 35 %";
    EXPECT_TRUE(alerts->shown.empty()) << alerts->shown.front().messageText;

    const auto deleted = script({"delete-alerts", "Test Buds"});
    ASSERT_EQ(deleted.first, 0) << deleted.second << helper_->output();
    ASSERT_TRUE(WexTesting::waitFor([&] { return storage->allConfigurations().empty(); }, 20s))
        << "the helper's deletion does not reach the settings application";
    auto* importButton = advancedButton("importBatteryAlertsButton");
    ASSERT_NE(importButton, nullptr);
    {
        AppTesting::PanelDriver panel(exported);
        WexTesting::click(importButton);
    }
    // Asked, answered with its first button ("Finish Import"), then told once stored (off the GUI thread).
    WexTesting::waitFor([&] { return alerts->shown.size() >= 2U; }, 20s);
    ASSERT_EQ(alerts->shown.size(), 2U) << (alerts->shown.empty() ? "no alert" : alerts->shown.front().messageText);
    EXPECT_EQ(alerts->shown[0].messageText, WexFoundation::LocalizedStrings::READY_TO_IMPORT_PROMPT_TITLE());
    EXPECT_EQ(alerts->shown[1].messageText, WexFoundation::LocalizedStrings::BATTERY_ALERTS_IMPORTED_TITLE());
    const auto imported = storage->allConfigurations();
    ASSERT_EQ(imported.size(), 1U);
    // The exported rules, on this computer's record of the headset.
    EXPECT_TRUE(imported.front().lowBatteryAlerts() == rules);
    EXPECT_TRUE(imported.front().chargedAlerts() == entry.alertConfiguration.chargedAlerts());
    EXPECT_TRUE(imported.front().target().identifiers().contains("HEADSET"));
}

// Reload Device Assets: the helper empties its asset cache folder (kept
// itself) and the button says it is done.
TEST_F(PanesOverTheHelper, ReloadDeviceAssetsEmptiesTheHelpersAssetCache) {
    const auto entry = WexFoundation::AssetLocations::assetCacheURL() / "Device8,1_CL1";
    fs::create_directories(entry);
    std::ofstream(entry / "presence") << "1";
    auto* reload = advancedButton("reloadAssetCacheButton");
    ASSERT_NE(reload, nullptr);
    WexTesting::click(reload);
    EXPECT_TRUE(saysDone("reloadAssetCacheButton")) << helper_->output();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(fs::is_directory(WexFoundation::AssetLocations::assetCacheURL()));
    EXPECT_TRUE(alerts->shown.empty()) << alerts->shown.front().informativeText;
}

// Clear widget cache: the pane and then the helper empty the widget host's
// cache folder, and the helper's answer (its clearing, the host's reload)
// makes the button done.
TEST_F(PanesOverTheHelper, ClearWidgetCacheEmptiesTheWidgetCache) {
    const auto widgets = platform::paths::cacheDirectory() / "widgets";
    fs::create_directories(widgets);
    std::ofstream(widgets / "W1.json") << "{}";
    auto* clear = advancedButton("clearWidgetCacheButton");
    ASSERT_NE(clear, nullptr);
    WexTesting::click(clear);
    // The pane emptied the folder on the click; what the host writes after
    // that goes with the helper's clearing, which the pane asks for once the
    // main queue runs again.
    ASSERT_FALSE(fs::exists(widgets / "W1.json"));
    std::ofstream(widgets / "W2.json") << "{}";
    EXPECT_TRUE(saysDone("clearWidgetCacheButton")) << helper_->output();
    EXPECT_FALSE(fs::exists(widgets / "W2.json"));
    EXPECT_TRUE(alerts->shown.empty()) << alerts->shown.front().informativeText;
}

// Battery Alerts… of the known headset: the helper, without a display,
// refuses to show its window, and the pane shows the helper's reason.
TEST_F(PanesOverTheHelper, BatteryAlertsShowsTheHelpersRefusal) {
    selectTab("devices");
    QPushButton* alertsButton = nullptr;
    ASSERT_TRUE(WexTesting::waitFor([&] {
        auto* row = WexTesting::find<QWidget>(window, "deviceRow.HEADSET");
        return row && (alertsButton = WexTesting::find<QPushButton>(row, "batteryAlertsButton")) != nullptr;
    }));
    WexTesting::click(alertsButton);
    ASSERT_TRUE(WexTesting::waitFor([&] { return !alerts->shown.empty(); }, 30s)) << helper_->output();
    EXPECT_EQ(alerts->shown.front().messageText, "The helper runs without a display, so it shows no battery alerts window.");
    EXPECT_EQ(alerts->shown.front().style, platform::ui::Alert::Style::critical);
}

// A click of the General pane's switch, as a user's mouse makes it.
void clickSwitch(WexUI::GeneralSettingsScreen* screen, QQuickItem* toggle) {
    const QPointF centre = toggle->mapToScene(QPointF(toggle->height() / 2, toggle->height() / 2));
    QTest::mouseClick(screen, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// General → Security → "Enable DovezScript for automation" drives the running
// helper: clicked off, the very next verb is refused with the text that
// names the switch; a value put into the settings file without a signature
// of its own still reads as off; clicked on, the very next verb and a
// RunIntent succeed.
TEST_F(PanesOverTheHelper, TheSecuritySwitchTurnsTheHelpersScriptingOffAndOn) {
    ASSERT_EQ(script({"devices"}).first, 0) << "scripting is on from the suite's start\n" << helper_->output();
    selectTab("general");
    auto* screen = window->findChild<WexUI::GeneralSettingsScreen*>(QStringLiteral("generalSettingsScreen"));
    ASSERT_NE(screen, nullptr);
    QQuickItem* toggle = nullptr;
    ASSERT_TRUE(WexTesting::waitFor([&] {
        toggle = WexTesting::find<QQuickItem>(screen->rootObject(), QStringLiteral("scriptingEnabled"));
        return toggle && toggle->isVisible() && screen->isVisible() && toggle->property("checked").toBool();
    }));
    EXPECT_EQ(toggle->property("text").toString().toStdString(), "Enable DovezScript for automation");

    const auto group = platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(),
                                                          platform::paths::preferencesDirectory());
    const auto signature = [&] { return group->dataForKey("scriptingEnabled.signature"); };
    // Waits until the switch's write is in the settings file (value and
    // signature are written together), after a click or a change of its own.
    const auto storedAs = [&](bool on, const std::optional<WexBase::Data>& signedBefore) {
        return WexTesting::waitFor([&] {
            return group->boolForKey("scriptingEnabled") == on && signature() && signature() != signedBefore;
        }, 20s);
    };

    auto signedBefore = signature();
    clickSwitch(screen, toggle);
    ASSERT_TRUE(storedAs(false, signedBefore)) << "the click stores nothing";
    auto run = scriptOnce({"devices"});
    EXPECT_EQ(run.first, 4) << run.second;
    EXPECT_EQ(run.second, "wexlo-script: Wexlo scripting is disabled. Enable it at Wexlo Settings → General → Security → "
                          "Enable DovezScript for automation.\n");

    // On in the file, but signed as off: the helper reads it as off.
    group->setValue(WexBase::Value(true), "scriptingEnabled");
    EXPECT_EQ(scriptOnce({"devices"}).first, 4);

    signedBefore = signature();
    ASSERT_TRUE(WexTesting::waitFor([&] { return !toggle->property("checked").toBool(); }));
    clickSwitch(screen, toggle);
    ASSERT_TRUE(storedAs(true, signedBefore)) << "the click stores nothing";
    run = scriptOnce({"devices"});
    EXPECT_EQ(run.first, 0) << run.second << helper_->output();
    EXPECT_NE(run.second.find("Test Buds"), std::string::npos) << run.second;

    platform::xpc::PlainInterfaceClient scripting({.busName = WexFoundation::kHelperAppBundleID() + ".Scripting",
                                                   .objectPath = "/" + scriptingPath(),
                                                   .interfaceName = WexFoundation::kHelperAppBundleID() + ".Scripting1",
                                                   .timeout = 60s});
    const auto answer = scripting.call(
        "RunIntent", "s", {platform::xpc::XPCObject::string(WexBase::ValueJSON::write(WexCore::GetDevicesListIntent().encode()))});
    const auto* values = std::get_if<platform::xpc::XPCObject::Array>(&answer);
    ASSERT_NE(values, nullptr) << std::get<platform::xpc::PlainError>(answer).message;
    ASSERT_EQ(values->size(), 2U);
    EXPECT_EQ((*values)[0].int64Value(), platform::intents::INIntentResponse::codeSuccess);
    EXPECT_TRUE(alerts->shown.empty()) << alerts->shown.front().messageText;
}

// Add device, then the Mac row: this computer's pairing step runs over the
// connected helper and says that no local network service answers (no
// Avahi on the test's buses).
TEST_F(PanesOverTheHelper, PairThisComputerStepRuns) {
    selectTab("devices");
    auto* screen = AppTesting::openEnrollment(window);
    ASSERT_NE(screen, nullptr) << "Add device opens the enrollment at its first step";
    EXPECT_TRUE(WexTesting::waitFor([&] { return screen->helperOverlayReason() == QString(); }, 30s))
        << "the helper is connected: " << screen->helperOverlayReason().toStdString();
    EXPECT_TRUE(AppTesting::pairThisComputerSaysNoLocalNetwork(screen, 30s)) << AppTesting::macStepMessage(screen);
    EXPECT_TRUE(alerts->shown.empty()) << alerts->shown.front().messageText;
    EXPECT_TRUE(helper_->serves(0ms)) << helper_->output();
}

} // namespace
