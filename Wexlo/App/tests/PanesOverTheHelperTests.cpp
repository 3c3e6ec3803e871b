// The settings panes against the real WexloHelper: the helper runs once for
// the suite on a private session bus, in a home of the suite's own and
// without a display; each test builds the settings application's runtime in
// this process (offscreen), opens its settings window, which connects to
// that helper, and clicks one pane button as a user does. Each button gives
// the helper's real result: the export holds what the helper stored, the
// import brings back what the helper deleted, the caches the helper keeps
// are emptied, the battery-alert window is refused with the helper's
// reason, and this computer's pairing step runs.

#include "Wexlo/App/tests/PanesOverTheHelper.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentScreen.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Settings/General/Qt/GeneralSettingsScreen.hpp"

#include "WexBase/ValueJSON.hpp"
#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/Intents/Intents.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertsExport.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "platform/intents/INIntentResponse.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/xpc/PlainInterfaceClient.hpp"

#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// The scripting connection's object path below "/": its bus name with "/" for ".".
std::string scriptingPath() {
    auto path = WexFoundation::kHelperAppBundleID() + ".Scripting";
    std::replace(path.begin(), path.end(), '.', '/');
    return path;
}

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

// General → Security → "Allow wexlo-script and other programs to control Wexlo" drives the running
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
    EXPECT_EQ(toggle->property("text").toString().toStdString(), "Allow wexlo-script and other programs to control Wexlo");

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
                          "Allow wexlo-script and other programs to control Wexlo.\n");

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
