// What the settings window presents: the update button, the approval sheet,
// the analytics privacy sheet, the statistics window and the debug switches.
#include "SettingsTestEnvironment.hpp"

#include "Wexlo/Qt/ApprovalSheetPresenter.hpp"
#include "Wexlo/Settings/PreferencesTabViewController.hpp"
#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/UpdateAvailableTitlebarAccessoryController.hpp"

#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexUI/Qt/AnalyticsPrivacyScreen.hpp"
#include "WexUI/Qt/DeviceStatsWindowController.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "platform/defaults/Defaults.hpp"

#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Wexlo::PreferencesWindowController;
using Wexlo::ServiceManagementHelperInstaller;
using WexloSettingsTesting::SettingsTestEnvironment;

namespace {

using Approval = ServiceManagementHelperInstaller::ApprovalRequired;

// The environment's callbacks write into the fixture's members, so a test drives the window
// through updateAvailable_ and approvals_ and reads the effects from checks_ and calls_. The
// window is made on the first call of window(), which leaves a test time to change the environment
// beforehand.
class WindowServicesFixture : public ::testing::Test {
protected:
    WindowServicesFixture() {
        auto& env = *test_.environment;
        // Reads the flag at each call instead of copying it, so the window sees the value current
        // when it asks.
        env.isUpdateAvailable = [this] { return updateAvailable_; };
        env.checkForUpdates = [this] { ++checks_; };
        // Holds one handler: a new observer replaces it, and cancelling a token clears whichever
        // handler is there. After that setUpdateAvailable() changes the flag and tells nobody.
        env.observeUpdateAvailability = [this](std::function<void()> changed) {
            updateChanged_ = std::move(changed);
            return WexBase::Cancellable([this] { updateChanged_ = nullptr; });
        };
        env.approvalRequirement = approvals_.publisher();
        env.removeAllDevices = [this] { calls_.push_back("removeAllDevices"); };
        env.unignoreAllDevices = [this] { calls_.push_back("unignoreAllDevices"); };
        env.unpairAllHostSwapPeers = [this] { calls_.push_back("unpairAllHostSwapPeers"); };
        env.handleDeepLink = [this](const std::string& url) { calls_.push_back(url); };
        env.analyticsPrivacyDocument = [this] { return test_.folder.path() / "EULA.html"; };
        // The temporary stream closes at the end of this statement, so the document is complete on
        // disk before a window can open it.
        std::ofstream(test_.folder.path() / "EULA.html") << "<p>Licence</p>";
    }
    // Runs while the members still exist, so objects waiting for deleteLater() go before the
    // environment they may use. window_ itself is destroyed afterwards, as the last declared
    // member.
    ~WindowServicesFixture() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Later calls return the same window. A test that needs a new one, for instance to have the
    // debug switches read again, resets window_ first.
    PreferencesWindowController& window() {
        if (!window_) window_.reset(PreferencesWindowController::instantiate(test_.environment));
        return *window_;
    }
    // The flag is set before the handler runs, because the handler carries no value and the window
    // has to ask isUpdateAvailable.
    void setUpdateAvailable(bool available) {
        updateAvailable_ = available;
        if (updateChanged_) updateChanged_();
        test_.settle();
    }

    // Declared first and window_ last, so the window is destroyed before the environment and the
    // members its callbacks write to.
    SettingsTestEnvironment test_;
    bool updateAvailable_ = false;
    int checks_ = 0;
    std::function<void()> updateChanged_;
    // An empty optional means that no approval is required, and takes down a sheet that is shown.
    WexFoundation::Subject<std::optional<Approval>> approvals_;
    std::vector<std::string> calls_;
    std::unique_ptr<PreferencesWindowController> window_;
};

TEST_F(WindowServicesFixture, TheUpdateButtonComesWithAnUpdateChecksWhenClickedAndGoesWithIt) {
    window().showWindow(nullptr);
    test_.settle();
    EXPECT_EQ(window().updateAvailableAccessoryController(), nullptr);
    setUpdateAvailable(true);
    // Asserted before the button is looked up, as the accessory controller exists only while an
    // update is available.
    ASSERT_NE(window().updateAvailableAccessoryController(), nullptr);
    auto* button = window().findChild<QToolButton*>(QStringLiteral("updateAvailableButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Update Available"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Update Available"));
    // At the trailing end: after every tab's action.
    auto* toolbar = window().tabController()->toolbar();
    // The button may be nested inside the widget of the last action, so ancestry is checked and
    // not equality.
    EXPECT_TRUE(toolbar->widgetForAction(toolbar->actions().back())->isAncestorOf(button));
    WexTesting::click(button);
    EXPECT_EQ(checks_, 1);
    // The handler runs again with the flag unchanged, as when availability is announced twice.
    setUpdateAvailable(true);   // no second button
    EXPECT_EQ(window().findChildren<QToolButton*>(QStringLiteral("updateAvailableButton")).size(), 1);

    setUpdateAvailable(false);
    // A button given to deleteLater() is still found by findChild() until its DeferredDelete event
    // is sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window().updateAvailableAccessoryController(), nullptr);
    EXPECT_EQ(window().findChild<QToolButton*>(QStringLiteral("updateAvailableButton")), nullptr);
}

TEST_F(WindowServicesFixture, ApprovalRequirementsReachTheSheetAtMostOncePerIntervalTheLatest) {
    window().showWindow(nullptr);
    test_.settle();
    const Approval first{.errorDescription = "e1", .title = "First", .message = "m1"};
    const Approval second{.errorDescription = "e2", .title = "Second", .message = "m2"};
    const Approval third{.errorDescription = "e3", .title = "Third", .message = "m3"};
    // Nothing required: the sheet must stay away even though a value was sent.
    approvals_.send(std::nullopt);
    test_.settle();
    EXPECT_EQ(window().approvalSheets().sheet(), nullptr);
    // Within the interval: only the latest arrives, when it ends.
    approvals_.send(first);
    approvals_.send(second);
    test_.settle();
    EXPECT_EQ(window().approvalSheets().sheet(), nullptr);
    // The end of the interval delivers the latest value, second; first was replaced while waiting
    // and is not shown.
    test_.advance(500ms);
    ASSERT_NE(window().approvalSheets().sheet(), nullptr);
    EXPECT_EQ(window().approvalSheets().sheet()->approval(), second);
    // Another requirement while the sheet is shown leaves it as it is.
    test_.advance(500ms);
    approvals_.send(third);
    test_.advance(500ms);
    ASSERT_NE(window().approvalSheets().sheet(), nullptr);
    EXPECT_EQ(window().approvalSheets().sheet()->approval(), second);
    // The withdrawal passes through the same interval as a requirement, so the clock has to move
    // before the sheet is gone.
    approvals_.send(std::nullopt);
    test_.advance(500ms);
    EXPECT_EQ(window().approvalSheets().sheet(), nullptr);
}

TEST_F(WindowServicesFixture, OnlyTheAnalyticsPrivacyIdentifierInAnyCaseOpensItsSheet) {
    window().showWindow(nullptr);
    // An unknown identifier is ignored and presents nothing, which also leaves presentedSheet()
    // empty for the next call.
    window().openInAppHelpDocument("privacy-policy");
    EXPECT_EQ(window().presentedSheet(), nullptr);
    window().openInAppHelpDocument("Analytics-Privacy");
    ASSERT_NE(window().presentedSheet(), nullptr);
    auto* screen = window().presentedSheet()->findChild<WexUI::AnalyticsPrivacyScreen*>();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isVisible());
    // The Done button ends the sheet, and the flush below carries out its deferred deletion before
    // presentedSheet() is read.
    WexTesting::click(screen->doneButton());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window().presentedSheet(), nullptr);
}

TEST_F(WindowServicesFixture, WithoutAStatisticsClientNoStatisticsWindowOpens) {
    // Replaced before the first window() call, so the window is built with it. The holder exists
    // and contains a null client; the device below is complete, which leaves the client as the
    // only thing lacking.
    test_.environment->statsClient = WexFoundation::TracksChanges<std::shared_ptr<WexStats::DeviceStatsClient>>::make(nullptr);
    WexFoundation::DeviceDescription device;
    device.id = "device-1";
    device.name = "ZorPods";
    window().showStatsWindow(device, nullptr);
    EXPECT_EQ(window().statsWindowController(), nullptr);
}

// Each case has its own environment, so a switch stored for one key cannot act in the other case.
TEST(PreferencesWindowDebugSwitches, EachSwitchActsOnceAndIsThenOff) {
    struct Case {
        const char* key;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"WMResetDeviceDescriptions", {"removeAllDevices"}},
        {"WMResetIgnoredDeviceIdentifiers", {"unignoreAllDevices"}},
    };
    for (const auto& c : cases) {
        SettingsTestEnvironment test;
        std::vector<std::string> calls;
        test.environment->removeAllDevices = [&] { calls.push_back("removeAllDevices"); };
        test.environment->unignoreAllDevices = [&] { calls.push_back("unignoreAllDevices"); };
        // Stored before a window is made, since making one is what acts on the switch.
        test.environment->standardDefaults->setValue(WexBase::Value(true), c.key);
        // The unnamed pointer destroys its window at the end of the statement, so the two windows
        // follow each other and do not overlap. The first acts and turns the switch off; the
        // second finds it off, which leaves one call in all.
        std::unique_ptr<PreferencesWindowController>(PreferencesWindowController::instantiate(test.environment));
        std::unique_ptr<PreferencesWindowController>(PreferencesWindowController::instantiate(test.environment));
        EXPECT_EQ(calls, c.calls) << c.key;
        EXPECT_EQ(test.environment->standardDefaults->boolForKey(c.key), false) << c.key;
    }
}

TEST_F(WindowServicesFixture, TheTabSwitchGoesThroughTheDeepLinkHandler) {
    // Has to be stored before window() makes the controller, which picks it up.
    test_.environment->standardDefaults->setValue(WexBase::Value(std::string("audio")), "WMSelectPreferencesTab");
    window();
    // Making the window does not call the handler yet; the link goes out with the queued work that
    // settle() runs.
    EXPECT_TRUE(calls_.empty());
    test_.settle();
    // The stored text becomes the id in the link: "audio" gives id=audio.
    EXPECT_EQ(calls_, std::vector<std::string>{"wexlo://selectTab?id=audio"});
}

TEST_F(WindowServicesFixture, TheUnpairAlertShowsOnceHalfASecondLaterAndOnlyUnpairActs) {
    // The numbers are button positions: 0 is Cancel and 1 is Unpair.
    for (const int answer : {0, 1}) {
        calls_.clear();
        // Without the reset, window() would return the window of the previous pass and the switch
        // would not be read again.
        window_.reset();
        test_.environment->standardDefaults->setValue(WexBase::Value(true), "WMUnpairAllHostSwapPeers");
        window();
        // The switch is off as soon as the window exists, before the alert shows, so it does not
        // depend on the answer given.
        EXPECT_EQ(test_.environment->standardDefaults->boolForKey("WMUnpairAllHostSwapPeers"), false);
        // presented() keeps the alerts of earlier passes, so the checks compare with this count
        // and not with zero.
        const auto before = test_.alerts->presented().size();
        test_.advance(499ms);
        EXPECT_EQ(test_.alerts->presented().size(), before);
        // 499 ms show nothing and one more makes the half second, so the delay is held from both
        // sides.
        test_.advance(1ms);
        ASSERT_EQ(test_.alerts->presented().size(), before + 1);
        const auto alert = test_.alerts->presented().back();
        EXPECT_EQ(alert.messageText, "Unpair Host Swap Computers");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Cancel", "Unpair"}));
        EXPECT_EQ(alert.destructiveButton, 1U);
        ASSERT_TRUE(test_.alerts->answer(static_cast<std::size_t>(answer)));
        test_.settle();
        // Cancel must leave calls_ empty, which is why it is cleared at the start of each pass.
        EXPECT_EQ(calls_, answer == 1 ? std::vector<std::string>{"unpairAllHostSwapPeers"} : std::vector<std::string>{});
    }
    // Off after use: the next window shows no alert.
    const auto shown = test_.alerts->presented().size();
    // A third window without setting the switch again, given the full 500 ms in which an alert
    // would have come.
    window_.reset();
    window();
    test_.advance(500ms);
    EXPECT_EQ(test_.alerts->presented().size(), shown);
}

} // namespace

namespace {

TEST(DeviceStatsWindowController, ShowsTheLoadersTextAsPlainTextAndTellsItsCloseOnce) {
    SettingsTestEnvironment test;
    WexFoundation::DeviceDescription device;
    device.id = "device-1";
    // Markup in the name makes any rich-text handling visible: the title has to show the tags as
    // written.
    device.name = "<b>ZorPods</b>";
    std::vector<std::string> asked;
    int closes = 0;
    auto* window = new WexUI::DeviceStatsWindowController(
        device,
        [&asked](const std::string& id) {
            asked.push_back(id);
            return std::string("Listening: 1 h 5 min");
        },
        *test.queue, *test.queue);
    window->setWillClose([&closes] { ++closes; });
    window->showWindow(nullptr);
    test.settle();
    // The loader is asked once, and with the device's id, not its name.
    EXPECT_EQ(asked, std::vector<std::string>{"device-1"});
    EXPECT_EQ(window->summaryLabel()->text(), QStringLiteral("Listening: 1 h 5 min"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("<b>ZorPods</b>"));
    EXPECT_EQ(window->summaryLabel()->textFormat(), Qt::PlainText);
    window->close();
    // The window is not touched after this flush. Counting the closes afterwards also covers a
    // second report made during deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closes, 1);
}

// A device's statistics as the summary lists them.
TEST(DeviceStatsWindowController, LooksLikeItsGolden) {
    SettingsTestEnvironment test;
    WexFoundation::DeviceDescription device;
    device.id = "device-1";
    device.name = "Alpha Buds";
    auto* window = new WexUI::DeviceStatsWindowController(
        device,
        [](const std::string&) {
            return std::string("Listening: 12 h 5 min\nCalls: 1 h 40 min\nConnected: 20 h 2 min\nSessions: 31\n"
                               "Charge cycles: 4\nBattery health: 97 %");
        },
        *test.queue, *test.queue);
    window->showWindow(nullptr);
    test.settle();
    // The picture is taken only once the loader's text is in the label; an earlier grab would
    // compare a window without its summary.
    ASSERT_TRUE(WexTesting::waitFor([window] { return !window->summaryLabel()->text().isEmpty(); }));
    WexTesting::expectMatchesGolden(window->grab().toImage(), "statistics-window");
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
