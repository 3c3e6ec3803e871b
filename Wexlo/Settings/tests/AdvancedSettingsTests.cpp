/*
 * Drives the real Advanced pane by clicking its buttons, with its outside services replaced by
 * callbacks and stores the fixture controls. options() ties the callbacks to the fixture's fields,
 * show() builds a pane from them, and a test then clicks, answers alerts by button index and reads
 * the buttons, alerts and stored data. Cache requests do not end by themselves: their completions
 * are kept until the test calls them, and advance() then moves the clock past the spinner delay.
 */
#include "PaneFixture.hpp"
#include "SuiteLockHolder.hpp"

#include "Wexlo/Settings/Advanced/Qt/AdvancedSettingsController.hpp"
#include "Wexlo/Settings/SettingsPaneFactory.hpp"

#include "WexCore/BatteryAlerts/BatteryAlertsImporter.hpp"

#include "WexFoundation/BatteryAlerts/BatteryAlertsExport.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ui/GoldenImage.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <fstream>

using Wexlo::AdvancedSettingsController;
using WexFoundation::ExportedBatteryAlertConfiguration;
using WexFoundation::LocalizedStrings;
using namespace std::chrono_literals;

namespace {

constexpr const char* kNotRunning = "This option is not available because the Wexlo helper process is not running.";
constexpr const char* kDone = "This is done";

} // namespace

class AdvancedPaneTest : public PaneTesting::PaneTest {
protected:
    // The pane goes first because its callbacks point into this fixture; settling afterwards
    // happens while the fields they use still exist.
    ~AdvancedPaneTest() override {
        pane.reset();
        settle();
    }

    // The callbacks read the fields when they are called, not when the options are made, so a test
    // can change hostName, exportTarget or throttleDisabled while the pane is already shown.
    // prefs, alerts and connected are handed over as they are now.
    AdvancedSettingsController::Options options() {
        return {.hasHelperConnection = connected,
                .clearAssetCaches = [this](auto done) { assetRequests.push_back(std::move(done)); },
                .cleanChronoCache =
                    [this] {
                        // A cache that cannot be emptied is reported by an exception, which the
                        // pane has to turn into a failed task.
                        if (chronoFails) throw WexBase::Error("busy");
                    },
                .restartNotificationCenter = [this](auto done) { widgetRequests.push_back(std::move(done)); },
                .prefs = prefs,
                .alerts = alerts,
                .chooseExportFile =
                    [this](const std::string& name) {
                        proposedNames.push_back(name);
                        // No path means that the user cancelled the panel.
                        return exportTarget;
                    },
                .chooseImportFile = [this] { return importSource; },
                .revealFile = [this](const std::string& path) { revealed.push_back(path); },
                .hostDeviceName = [this] { return hostName; },
                .assetCacheFolder = root() / "home" / "Assets",
                .isActionThrottleDisabled = [this] { return throttleDisabled; },
                .makeUninstallWindow =
                    [this] {
                        // Counting the calls tells a reused window from a newly made one.
                        ++uninstallWindowsMade;
                        return new QWidget;
                    },
                .now = [this] { return clickTime; }};
    }

    // Replaces any earlier pane, so button states and click counts start afresh. The new pane is
    // constructed before the old one is destroyed, so both exist for a moment.
    AdvancedSettingsController& show(AdvancedSettingsController::Options with) {
        pane = std::make_unique<AdvancedSettingsController>(Wexlo::SettingsPaneFactory::baseOptions(*environment),
                                                            Wexlo::SettingsPaneFactory::advancedOptions(*environment, std::move(with)));
        // The fixed size also fixes the size of the image compared with the golden one.
        pane->resize(420, 360);
        pane->show();
        settle();
        return *pane;
    }
    AdvancedSettingsController& show() { return show(options()); }

    // Steps the fixture's clock instead of sleeping, then settles so that what has become due can
    // show in the pane.
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        settle();
    }

    // Looks for the spinner as the first item of the row that holds the button. The cast is
    // unchecked, so the button's parent must have a QBoxLayout; a first item without a widget
    // counts as no spinner.
    static bool hasSpinner(QPushButton* button) {
        auto* row = static_cast<QBoxLayout*>(button->parentWidget()->layout());
        return row->count() > 0 && qobject_cast<QProgressBar*>(row->itemAt(0)->widget());
    }

    // The buttons that depend on the helper. The uninstall button is left out because it stays
    // enabled without one.
    std::vector<QPushButton*> maintenance() const {
        return {pane->reloadAssetCacheButton(), pane->clearWidgetCacheButton(), pane->deleteRemovedDevicesButton(),
                pane->exportBatteryAlertsButton(), pane->importBatteryAlertsButton()};
    }

    void expectMaintenance(bool enabled, const char* tooltip) {
        for (auto* button : maintenance()) {
            // Names the button in a failure, since the same expectations run for all five.
            SCOPED_TRACE(button->objectName().toStdString());
            EXPECT_EQ(button->isEnabled(), enabled);
            EXPECT_EQ(button->toolTip().toStdString(), tooltip);
        }
    }

    // A file of the given entries, as an export.
    std::filesystem::path writeFile(const std::string& name, const std::string& text) {
        const auto file = root() / name;
        // The stream is a temporary, so the text is flushed and the file closed at the end of this
        // statement, before a test hands the path to the pane. An earlier file of that name is
        // overwritten.
        std::ofstream(file) << text;
        return file;
    }

    // The name and address go into the target data, the low-battery level into the configuration.
    // The device must have an address, as it is dereferenced without a check.
    ExportedBatteryAlertConfiguration entry(const WexFoundation::DeviceDescription& device, double level = 0.3) {
        return {.targetData = {.name = device.name, .pid = 8194, .address = WexFoundation::WCBluetoothAddress(*device.address)},
                .alertConfiguration = AlertStorageTesting::makeConfiguration(targetOf(device), level)};
    }
    // The headset made here is not added to the device store, so an import finds nothing to match
    // it with.
    ExportedBatteryAlertConfiguration unknown(std::string name, const char* address) {
        return entry(PaneTesting::paneHeadset("U-" + name, address, name));
    }
    // Serializes through the export type rather than handwritten JSON, so the test files keep to
    // the format that type defines.
    static std::string fileOf(std::vector<ExportedBatteryAlertConfiguration> entries) {
        return WexFoundation::BatteryAlertsExport{WexFoundation::BatteryAlertsExport::Contents::compatible(std::move(entries))}
            .jsonText();
    }

    // None means that nothing is stored for the device, which the import table tells apart from a
    // stored level. A stored configuration is expected to have an alert for the main battery.
    std::optional<double> storedLevel(const WexFoundation::DeviceDescription& device) {
        const auto stored = prefs->batteryAlerts()->existingConfiguration(targetOf(device));
        if (!stored) return std::nullopt;
        return stored->lowBatteryAlerts().at(WexFoundation::Battery::Position::main).value();
    }

    // Completions in the order of the requests. Calling one with true or false ends that task as
    // succeeded or failed.
    std::vector<AdvancedSettingsController::TaskCompletion> assetRequests;
    std::vector<AdvancedSettingsController::TaskCompletion> widgetRequests;
    bool chronoFails = false;
    bool throttleDisabled = false;
    std::vector<std::string> proposedNames;
    // While empty, the export panel counts as cancelled.
    std::optional<std::filesystem::path> exportTarget;
    std::optional<std::filesystem::path> importSource;
    std::vector<std::string> revealed;
    // The apostrophe and the space are there on purpose for the tests: both must survive in the
    // proposed file name.
    std::string hostName = "Ann's Laptop";
    int uninstallWindowsMade = 0;
    // Moves only when a test moves it, so the rhythm of the clicks does not depend on how fast the
    // test runs.
    std::chrono::steady_clock::time_point clickTime{};
    std::unique_ptr<AdvancedSettingsController> pane;
};

TEST_F(AdvancedPaneTest, MaintenanceButtonsFollowTheHelperAndACompletedTaskStaysDone) {
    // Set before the pane is shown, so the pane has to read the current state and cannot rely on
    // seeing a change.
    connected->setWrappedValue(false);
    show();
    expectMaintenance(false, kNotRunning);
    EXPECT_TRUE(pane->uninstallButton()->isEnabled());
    // The pane says why, not only the buttons' tooltips.
    EXPECT_TRUE(pane->helperNotRunningNotice()->isVisible());
    EXPECT_EQ(pane->helperNotRunningNotice()->text().toStdString(),
              "The options below are unavailable while the Wexlo helper is not running.");

    // No settle() follows, so the buttons must have changed by the time this call returns.
    connected->setWrappedValue(true);
    expectMaintenance(true, "");
    EXPECT_FALSE(pane->helperNotRunningNotice()->isVisible());

    WexTesting::click(pane->reloadAssetCacheButton());
    ASSERT_EQ(assetRequests.size(), 1u);
    assetRequests[0](true);
    settle();
    // The spinner stays for 700 ms after the task ends; the button's final state is read once it
    // has gone.
    advance(700ms);
    EXPECT_FALSE(pane->reloadAssetCacheButton()->isEnabled());
    EXPECT_EQ(pane->reloadAssetCacheButton()->toolTip().toStdString(), kDone);

    // The helper's absence replaces the "done" tooltip only for as long as it lasts. A button
    // whose task has not run becomes usable again on reconnection, the finished one does not.
    connected->setWrappedValue(false);
    EXPECT_EQ(pane->reloadAssetCacheButton()->toolTip().toStdString(), kNotRunning);
    connected->setWrappedValue(true);
    EXPECT_FALSE(pane->reloadAssetCacheButton()->isEnabled());
    EXPECT_EQ(pane->reloadAssetCacheButton()->toolTip().toStdString(), kDone);
    EXPECT_TRUE(pane->clearWidgetCacheButton()->isEnabled());

    // Hidden, the pane no longer follows the connection.
    pane->hide();
    connected->setWrappedValue(false);
    // The button keeps its old state while the pane is hidden. Showing the pane again must read
    // the connection anew, as the last expectation checks.
    EXPECT_TRUE(pane->clearWidgetCacheButton()->isEnabled());
    pane->show();
    EXPECT_FALSE(pane->clearWidgetCacheButton()->isEnabled());
}

TEST_F(AdvancedPaneTest, TheThrottleSwitchDecidesWhetherASucceededTaskDisablesItsButton) {
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled);
        throttleDisabled = disabled;
        assetRequests.clear();
        // A new pane each round, so the "done" state left by the first round does not disable the
        // button in the second.
        show();
        auto* button = pane->reloadAssetCacheButton();
        WexTesting::click(button);
        // While the task runs, the spinner takes the button's place in the row.
        EXPECT_FALSE(button->isVisible());
        EXPECT_TRUE(hasSpinner(button));
        assetRequests.at(0)(true);
        settle();
        advance(700ms);
        EXPECT_TRUE(button->isVisible());
        EXPECT_FALSE(hasSpinner(button));
        // With the throttle in force (false) the success disables the button; with it disabled
        // (true) the button can be clicked again.
        EXPECT_EQ(button->isEnabled(), disabled);
    }
}

// The 700 ms run from the first task's end and the second end does not restart them. The first
// ends at 0 ms and the second at 300 ms; at 699 ms both spinners are there, at 700 ms both are
// gone, the second after only 400 ms.
TEST_F(AdvancedPaneTest, TasksEndingWithin700msLoseTheirSpinnersTogether) {
    show();
    WexTesting::click(pane->reloadAssetCacheButton());
    WexTesting::click(pane->clearWidgetCacheButton());
    ASSERT_EQ(assetRequests.size(), 1u);
    ASSERT_EQ(widgetRequests.size(), 1u);
    assetRequests[0](true);
    settle();
    advance(300ms);
    widgetRequests[0](true);
    settle();
    advance(399ms);
    EXPECT_TRUE(hasSpinner(pane->reloadAssetCacheButton()));
    EXPECT_TRUE(hasSpinner(pane->clearWidgetCacheButton()));
    advance(1ms);
    EXPECT_FALSE(hasSpinner(pane->reloadAssetCacheButton()));
    EXPECT_FALSE(hasSpinner(pane->clearWidgetCacheButton()));
    EXPECT_TRUE(pane->reloadAssetCacheButton()->isVisible());
    EXPECT_TRUE(pane->clearWidgetCacheButton()->isVisible());
}

TEST_F(AdvancedPaneTest, FailedCacheTasksSayWhereTheFolderIsOnlyWhileShownAndStayUsable) {
    struct Case {
        const char* what;
        bool widget;
        bool helperAnswer;
        bool chronoFails;
        bool hidden;
        bool alerted;
    };
    // In the last case the helper answers true and emptying the widget cache throws, so one
    // failing half is enough to fail the task. The hidden case expects no alert, though its task
    // fails just the same.
    const Case cases[] = {{"reload fails", false, false, false, false, true},
                          {"reload fails while hidden", false, false, false, true, false},
                          {"the helper cannot clear the widget caches", true, false, false, false, true},
                          {"the widget cache cannot be emptied", true, true, true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        assetRequests.clear();
        widgetRequests.clear();
        chronoFails = c.chronoFails;
        // The list of presented alerts grows over all the cases, so each case counts from where
        // the previous one stopped.
        const auto before = alerts->presented().size();
        show();
        auto* button = c.widget ? pane->clearWidgetCacheButton() : pane->reloadAssetCacheButton();
        WexTesting::click(button);
        // Hidden after the click and before the answer, so the failure arrives when the pane is no
        // longer shown.
        if (c.hidden) pane->hide();
        (c.widget ? widgetRequests : assetRequests).at(0)(c.helperAnswer);
        settle();
        advance(700ms);
        EXPECT_TRUE(button->isEnabled());
        const auto presented = alerts->presented();
        ASSERT_EQ(presented.size(), before + (c.alerted ? 1 : 0));
        if (!c.alerted) continue;
        EXPECT_EQ(presented.back().messageText, "Task Failed");
        EXPECT_EQ(presented.back().style, platform::ui::Alert::Style::critical);
        // The asset folder is root()/home/Assets, and the text points to the folder containing it.
        // The widget failures name the same place.
        EXPECT_NE(presented.back().informativeText.find("located at " + (root() / "home").string()), std::string::npos)
            << presented.back().informativeText;
        // Closes the alert, so the next case starts without an open one.
        answer(0);
    }
}

TEST_F(AdvancedPaneTest, DeletingRemovedDevicesAsksFirstWithCancelAsDefault) {
    struct Case {
        std::vector<WexFoundation::DeviceDescription> removed;
        std::vector<std::string> buttons;
        std::string text;
    };
    const std::string singular = LocalizedStrings::DELETE_REMOVED_DEVICES_SINGULAR_CONFIRMATION_MESSAGE();
    const Case cases[] = {
        {{}, {"OK"}, LocalizedStrings::DELETE_REMOVED_DEVICES_NO_DEVICES_ERROR_MESSAGE()},
        {{alpha}, {"Cancel", "Delete Data"}, singular},
        {{alpha, beta, gamma}, {"Cancel", "Delete Data"},
         "This will permanently delete all data associated with 3 devices you've previously removed from Wexlo. "
         "This won't prevent Wexlo from finding these devices again in the future if they're paired with this computer."},
    };
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed.size());
        // Puts all three devices back, since the previous case may have deleted some of them.
        devices->setDevices({alpha, beta, gamma});
        std::vector<std::string> removedIDs;
        for (const auto& device : c.removed) removedIDs.push_back(device.id);
        devices->setIgnoredDeviceIdentifiers(removedIDs);

        WexTesting::click(pane->deleteRemovedDevicesButton());
        ASSERT_EQ(alerts->openCount(), 1u);
        const auto alert = alerts->presented().back();
        EXPECT_EQ(alert.messageText, "Delete Removed Devices");
        EXPECT_EQ(alert.informativeText, c.text);
        EXPECT_EQ(alert.buttons, c.buttons);
        answer(0); // Return: the first button
        // The first button is Cancel, or OK when there is nothing to delete, so the count must be
        // the same as before the click.
        EXPECT_EQ(devices->countOfIgnoredDevicesWithDataToRemove(), static_cast<std::int64_t>(c.removed.size()));
        if (c.removed.empty()) continue;
        // "Delete Data", at index 1, is marked as destructive while Return still lands on Cancel
        // at index 0.
        EXPECT_EQ(alert.destructiveButton, std::optional<std::size_t>(1));

        WexTesting::click(pane->deleteRemovedDevicesButton());
        answer(1);
        EXPECT_EQ(devices->countOfIgnoredDevicesWithDataToRemove(), 0);
        // The devices' own entries go as well: with one removed device 2 of the 3 remain, with
        // three removed none.
        EXPECT_EQ(devices->devices().size(), 3 - c.removed.size());
    }
}

TEST_F(AdvancedPaneTest, ExportWritesAFileNamedAfterThisComputerThatImportsBack) {
    prefs->batteryAlerts()->store(AlertStorageTesting::makeConfiguration(targetOf(alpha), 0.2));
    prefs->batteryAlerts()->store(AlertStorageTesting::makeConfiguration(targetOf(beta), 0.4));
    show();

    // exportTarget is still empty, so this first click only proposes a name and then counts as
    // cancelled.
    hostName = "Lab/Mac";
    WexTesting::click(pane->exportBatteryAlertsButton());
    EXPECT_EQ(proposedNames.back(), "BatteryAlerts-Lab-Mac.json") << "a separator cannot make the name a path";
    EXPECT_TRUE(revealed.empty()) << "a cancelled panel writes and shows nothing";

    hostName = "Ann's Laptop";
    exportTarget = root() / "out" / "BatteryAlerts-Ann's Laptop.json";
    // The target's folder has to exist before the pane writes the file there.
    std::filesystem::create_directories(exportTarget->parent_path());
    WexTesting::click(pane->exportBatteryAlertsButton());
    EXPECT_EQ(proposedNames.back(), "BatteryAlerts-Ann's Laptop.json");
    ASSERT_EQ(revealed, std::vector<std::string>{exportTarget->string()});

    // Reads the file back against the store it was exported from. Both alerts are still stored, so
    // they are listed as overriding existing ones and none as new.
    const auto stats = WexCore::BatteryAlertsImporter(*exportTarget, prefs->batteryAlerts(), devices).prepareImport();
    std::set<std::string> names;
    for (const auto& [configuration, device] : stats.overridingConfigurations) names.insert(configuration.targetData.name);
    EXPECT_EQ(names, (std::set<std::string>{"Alpha Buds", "Beta Buds"}));
    EXPECT_TRUE(stats.validConfigurations.empty());
    EXPECT_TRUE(alerts->presented().empty());
}

TEST_F(AdvancedPaneTest, TheExportedFileIsShownByTheDesktopFileManager) {
    constexpr const char* kName = "org.freedesktop.FileManager1";
    constexpr const char* kPath = "/org/freedesktop/FileManager1";
    // A session bus of the test's own, so the request reaches the mock and not the file manager of
    // the desktop running the test.
    WexTesting::PrivateSessionBus bus{root(), ""};
    WexTesting::DBusMock fileManager{WexTesting::DBusMock::Object{kName, kPath, kName}, WexTesting::BusKind::session};
    // The mock needs the method before the pane calls it. The signature 'ass' takes a list of
    // strings and one more string, and nothing is returned.
    ASSERT_TRUE(WexTesting::callWhenUp(WexTesting::BusKind::session, kName, kPath, "org.freedesktop.DBus.Mock.AddMethod",
                                       {"'org.freedesktop.FileManager1'", "'ShowItems'", "'ass'", "''", "''"}));
    prefs->batteryAlerts()->store(AlertStorageTesting::makeConfiguration(targetOf(alpha)));
    auto with = options();
    // Without a callback the pane shows the file in its own way, through the file manager's bus
    // interface.
    with.revealFile = {};
    show(std::move(with));
    exportTarget = root() / "BatteryAlerts-Ann's Laptop.json";
    WexTesting::click(pane->exportBatteryAlertsButton());
    const auto calls = [&] {
        return WexTesting::callOnBus(WexTesting::BusKind::session, kName, kPath, "org.freedesktop.DBus.Mock.GetCalls");
    };
    // Polls, because the call may be recorded some time after the click has returned.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return calls().find("ShowItems") != std::string::npos; })) << calls();
    // The space arrives as %20, since the file is passed as a URI and not as a plain path; the
    // apostrophe stays as it is.
    EXPECT_NE(calls().find("BatteryAlerts-Ann's%20Laptop.json"), std::string::npos) << calls();
}

TEST_F(AdvancedPaneTest, ImportAsksWithExamplesAndStoresOnlyWhatTheUserChose) {
    const auto versionMismatch = LocalizedStrings::IMPORT_BATTERY_ALERTS_ERROR_VERSION_MISMATCH();
    struct Case {
        const char* what;
        std::string file;
        std::string messageText;
        std::string informativeText;
        std::vector<std::string> buttons;
        // The button answered, and the finished alert's text after it (none: no finished alert).
        std::size_t answer;
        std::optional<std::string> finished;
        // Stored low-battery levels afterwards, of alpha, beta and gamma.
        std::vector<std::optional<double>> levels;
    };
    const std::string importedMessage = LocalizedStrings::BATTERY_ALERTS_IMPORTED_MESSAGE();
    // Every case starts with only alpha stored, at 0.2, so an entry for alpha conflicts and
    // entries for beta and gamma are new. With beta at 0.5 and alpha at 0.9 in the file, "Install
    // New Only" gives 0.2 and 0.5, "Replace Existing" gives 0.9 and 0.5, and "Cancel" leaves 0.2
    // alone. The question names Beta before Gamma although the file has them the other way round,
    // while unrecognized devices are listed in the file's order.
    const Case cases[] = {
        {"a newer version", R"({"compatibilityVersion":2,"contents":[]})", versionMismatch, "", {"OK"}, 0, std::nullopt,
         {0.2, std::nullopt, std::nullopt}},
        {"only unknown devices", fileOf({unknown("X", "30:00:00:00:00:01"), unknown("Y", "30:00:00:00:00:02")}), "Can't Import",
         "This file doesn't contain any configurations that match the devices you have. It includes configurations for 2 "
         "unknown device(s).",
         {"OK"}, 0, std::nullopt, {0.2, std::nullopt, std::nullopt}},
        {"one conflicting and one new: new only", fileOf({entry(beta, 0.5), entry(alpha, 0.9)}), "Ready to Import?",
         "This file contains a battery alert configuration for “Alpha Buds” that conflicts with the configuration you already "
         "have on this computer. Would you like to replace your existing configuration with the one in the file?\n\n"
         "Will also import new battery alert configuration for “Beta Buds”.",
         {"Install New Only", "Replace Existing", "Cancel"}, 0, importedMessage, {0.2, 0.5, std::nullopt}},
        {"one conflicting and one new: replace", fileOf({entry(beta, 0.5), entry(alpha, 0.9)}), "Ready to Import?", "",
         {"Install New Only", "Replace Existing", "Cancel"}, 1, importedMessage, {0.9, 0.5, std::nullopt}},
        {"one conflicting and one new: cancel", fileOf({entry(beta, 0.5), entry(alpha, 0.9)}), "Ready to Import?", "",
         {"Install New Only", "Replace Existing", "Cancel"}, 2, std::nullopt, {0.2, std::nullopt, std::nullopt}},
        {"two new out of order", fileOf({entry(gamma, 0.6), entry(beta, 0.5)}), "Ready to Import?",
         "Ready to import battery alert configurations for 2 devices, including “Beta Buds” and “Gamma Buds”?",
         {"Finish Import", "Cancel"}, 0, importedMessage, {0.2, 0.5, 0.6}},
        {"stored plus three unknown", fileOf({unknown("Zed", "30:00:00:00:00:03"), entry(beta, 0.5), unknown("Ada", "30:00:00:00:00:04"),
                                              unknown("Max", "30:00:00:00:00:05")}),
         "Ready to Import?", "Ready to import battery alert configuration for “Beta Buds”?", {"Finish Import", "Cancel"}, 0,
         importedMessage + "\n\nCouldn't import configurations for 3 devices, which Wexlo didn't recognize:\n\n“- Zed”\n“- Ada”\n“- Max”",
         {0.2, 0.5, std::nullopt}},
    };
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole store, so nothing imported by the previous case remains.
        prefs->batteryAlerts()->setAllConfigurations({AlertStorageTesting::makeConfiguration(targetOf(alpha), 0.2)});
        importSource = writeFile("import.json", c.file);
        WexTesting::click(pane->importBatteryAlertsButton());
        ASSERT_EQ(alerts->openCount(), 1u);
        const auto asked = alerts->presented().back();
        EXPECT_EQ(asked.messageText, c.messageText);
        // An empty text in the table means that the wording is not compared, not that it must be
        // empty.
        if (!c.informativeText.empty()) EXPECT_EQ(asked.informativeText, c.informativeText);
        EXPECT_EQ(asked.buttons, c.buttons);
        answer(c.answer);
        // A completed import opens a second alert after the question. Cancelling or an unusable
        // file must leave none open, which the count below checks.
        if (c.finished) {
            ASSERT_EQ(alerts->openCount(), 1u);
            EXPECT_EQ(alerts->presented().back().messageText, "Battery Alerts Imported");
            EXPECT_EQ(alerts->presented().back().informativeText, *c.finished);
            answer(0);
        }
        EXPECT_EQ(alerts->openCount(), 0u);
        EXPECT_EQ((std::vector<std::optional<double>>{storedLevel(alpha), storedLevel(beta), storedLevel(gamma)}), c.levels);
    }
}

// The pane's store writes with the settings file locked by another hand and
// the store queue busy: the answer that starts one returns at once, the GUI
// loop goes on and nothing lands; the result lands, and the import's finished
// alert shows, once both go.
TEST_F(AdvancedPaneTest, StoreWritesReturnWhileTheFileIsLockedAndTheirResultsShowAfter) {
    struct Case {
        const char* what;
        // Clicks its button and answers its confirmation.
        std::function<void()> start;
        // The result, true once it has landed.
        std::function<bool()> landed;
    };
    const Case cases[] = {
        {"import",
         [&] {
             importSource = writeFile("import.json", fileOf({entry(beta, 0.5)}));
             WexTesting::click(pane->importBatteryAlertsButton());
             // A failed ASSERT leaves only this lambda, not the test, so the question is then not
             // answered and the loop below goes on.
             ASSERT_EQ(alerts->presented().back().messageText, "Ready to Import?");
             answer(0);
         },
         [&] {
             return alerts->openCount() == 1 && alerts->presented().back().messageText == "Battery Alerts Imported" &&
                    storedLevel(beta) == 0.5;
         }},
        {"delete removed devices",
         [&] {
             devices->setIgnoredDeviceIdentifiers({gamma.id});
             WexTesting::click(pane->deleteRemovedDevicesButton());
             ASSERT_EQ(alerts->presented().back().messageText, "Delete Removed Devices");
             answer(1);
         },
         [&] { return devices->countOfIgnoredDevicesWithDataToRemove() == 0 && devices->devices().size() == 2; }},
    };
    // A queue of the test's own, so the test can occupy it and drain it at the end.
    const platform::dispatch::DispatchQueue storeQueue("advanced-store-tests");
    auto with = options();
    with.storeQueue = storeQueue;
    show(std::move(with));
    const auto suiteFile = group->path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Both holders give up after 10 s, so a pane that did wait would make the test fail
            // instead of hanging it. They are released at the end of this block, the queue first
            // and the file lock after it.
            WexloSettingsTesting::SuiteLockHolder blocked(suiteFile, 10s);
            WexloSettingsTesting::StoreQueueHolder busy(storeQueue, 10s);
            c.start();
            // If the lock is already released here, start() took so long that the holder reached
            // its bound.
            ASSERT_FALSE(blocked.released()) << "the answer waited for the settings file's lock";
            // Shared with the block below, which could still run after this scope has ended if the
            // wait times out.
            auto ran = std::make_shared<bool>(false);
            // This block runs only if the GUI loop keeps turning while the store is held up.
            platform::dispatch::mainQueue().async([ran] { *ran = true; });
            EXPECT_TRUE(WexTesting::waitFor([ran] { return *ran; }, 5s)) << "the GUI loop stopped";
            EXPECT_EQ(alerts->openCount(), 0u) << "a result showed before it was stored";
            EXPECT_FALSE(c.landed()) << "stored on the GUI thread";
            // The checks above mean something only if both holders were still in place throughout,
            // so a slow run fails here.
            ASSERT_FALSE(blocked.released() || busy.released()) << "the test took longer than the lock's bound";
        }
        // Both holders are gone now, so the held-up write can finish and its result can show.
        EXPECT_TRUE(WexTesting::waitFor(c.landed));
        alerts->dismissAll();
        settle();
    }
    // Waits for the blocks still on the queue, so none of them runs on after the test's end.
    storeQueue.sync([] {});
}

TEST_F(AdvancedPaneTest, TenClicksInARowRevealTheNerdyButton) {
    struct Case {
        const char* what;
        int clicks;
        // The click after which the clock jumps past the double-click interval (0: none).
        int slowBefore;
        bool revealed;
    };
    // With the pause, clicks 1 to 4 make one row and clicks 5 to 10 another of only six, so ten
    // clicks in total reveal nothing.
    const Case cases[] = {{"nine", 9, 0, false}, {"ten", 10, 0, true}, {"ten with a pause", 10, 5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The new pane starts counting from zero, although clickTime runs on from the previous
        // case.
        show();
        for (int i = 1; i <= c.clicks; ++i) {
            if (i == c.slowBefore) clickTime += std::chrono::seconds(5);
            clickTime += 10ms;
            // Sent to the pane itself, 4 pixels in from its left and bottom edges, and not to one
            // of its buttons.
            QTest::mouseClick(pane.get(), Qt::LeftButton, {}, QPoint(4, pane->height() - 4));
        }
        EXPECT_EQ(pane->nerdySettingsButton()->isVisible(), c.revealed);
    }
    WexTesting::click(pane->nerdySettingsButton());
    auto* sheet = WexTesting::find<QWidget>(pane.get(), "nerdySettingsSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    WexTesting::click(WexTesting::find<QPushButton>(sheet, "doneButton"));
    // The sheet is still read here, so its done button may hide it but must not delete it on the
    // spot.
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(AdvancedPaneTest, TheUninstallWindowIsReusedUntilItCloses) {
    show();
    WexTesting::click(pane->uninstallButton());
    WexTesting::click(pane->uninstallButton());
    // The second click must bring back the window that is already open instead of making another.
    EXPECT_EQ(uninstallWindowsMade, 1);
    ASSERT_NE(pane->uninstallWindow(), nullptr);
    EXPECT_TRUE(pane->uninstallWindow()->isVisible());

    // Another window closing in the same process must not make the pane forget its uninstall
    // window.
    QWidget unrelated;
    unrelated.show();
    unrelated.close();
    EXPECT_NE(pane->uninstallWindow(), nullptr);

    pane->uninstallWindow()->close();
    // The pane is expected to have let go of the closed window only after settling; the next click
    // then makes a new one.
    settle();
    EXPECT_EQ(pane->uninstallWindow(), nullptr);
    WexTesting::click(pane->uninstallButton());
    EXPECT_EQ(uninstallWindowsMade, 2);
}

TEST_F(AdvancedPaneTest, ThePaneWithTheHelperDownLooksAsDesigned) {
    // Set before showing, so the image has the notice and the disabled buttons from the start.
    connected->setWrappedValue(false);
    show();
    WexTesting::expectMatchesGolden(pane->grab().toImage(), "advanced-pane-helper-down");
}

TEST_F(AdvancedPaneTest, APaneWithoutItsRequiredServicesIsRefused) {
    // Each entry takes away a single service and leaves the others set, so the exception can only
    // come from the one that is missing.
    const std::function<void(AdvancedSettingsController::Options&)> removals[] = {
        [](auto& o) { o.clearAssetCaches = nullptr; }, [](auto& o) { o.cleanChronoCache = nullptr; },
        [](auto& o) { o.restartNotificationCenter = nullptr; }, [](auto& o) { o.prefs = nullptr; },
        [](auto& o) { o.hostDeviceName = nullptr; }};
    for (const auto& remove : removals) {
        // Made anew each round, otherwise the services removed earlier would still be missing.
        auto with = options();
        remove(with);
        // The check spans the building of the options as well as the constructor, so a refusal
        // from either one satisfies it.
        EXPECT_THROW(AdvancedSettingsController(Wexlo::SettingsPaneFactory::baseOptions(*environment),
                                                Wexlo::SettingsPaneFactory::advancedOptions(*environment, std::move(with))),
                     std::invalid_argument);
    }
}
