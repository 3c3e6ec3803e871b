// A settings link while another program's window has the desktop's focus:
// the real helper on a display (Xvfb, no window manager) shows its Battery
// Alerts window, opened from the Devices pane's button as a user opens it,
// and takes the focus. A link that then reaches the settings application
// (as main() hands it a link from another instance) still selects its tab,
// and brings the settings window forward. The settings application's
// runtime runs in a child of this test on that display: the test kit's own
// platform is offscreen, where no other program's window exists.

#include "Wexlo/App/tests/PanesOverTheHelper.hpp"

#include "Wexlo/App/DeepLinkHandler.hpp"
#include "Wexlo/Settings/PreferencesTabViewController.hpp"
#include "Wexlo/Settings/PreferencesWindowController.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "testing/ui/XvfbDisplay.hpp"

#include <QApplication>
#include <QGuiApplication>

#include <cstdlib>

namespace {

constexpr const char* kChildVariable = "WEXLO_SETTINGS_LINKS_ON_DISPLAY";

// What xwininfo says (with the arguments); empty when it fails.
std::string xwininfo(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/xwininfo");
    const auto run = platform::posix::ChildProcess::run({.arguments = arguments}, {.timeLimit = 30s});
    return run.status.exited() && run.status.value == 0 ? run.output : std::string();
}

// Whether a mapped window of that name is on the display.
bool windowShown(const std::string& name) {
    return xwininfo({"-name", name}).find("Map State: IsViewable") != std::string::npos;
}

// Whether the window named `upper` lies above the one named `lower` (the
// root's children are listed from the top).
bool stackedAbove(const std::string& upper, const std::string& lower) {
    const auto children = xwininfo({"-root", "-children"});
    const auto top = children.find("\"" + upper + "\"");
    const auto bottom = children.find("\"" + lower + "\"");
    return top != std::string::npos && bottom != std::string::npos && top < bottom;
}

// The child half, on the display the parent gives it.
TEST(SettingsLinksBesideHelperWindows, ChildALinkSelectsItsTabWhileTheHelpersWindowHasTheFocus) {
    if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs as a child only";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    RunningHelper helper(RunningHelperFakes{.onDisplay = true});
    ASSERT_TRUE(helper.serves()) << helper.output();
    {
        const auto alerts = std::make_shared<AppTesting::RecordingAlerts>();
        std::optional<Wexlo::SettingsAppRuntime> runtime;
        auto* window = dynamic_cast<Wexlo::PreferencesWindowController*>(
            launchSettings(runtime, {.alerts = alerts, .workspace = std::make_shared<platform::workspace::InMemoryWorkspace>()}));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(WexTesting::waitFor([&] { return window->isVisible() && QApplication::activeWindow() == window; }, 30s))
            << "the settings window is not the active window at launch";
        const auto selected = [&] { return window->tabController()->selectedIdentifier().toStdString(); };

        // While the settings window has the focus a link selects its tab, as it always did.
        runtime->deepLinks().handleURLEvent("wexlo://selectTab?id=devices");
        ASSERT_TRUE(WexTesting::waitFor([&] { return selected() == "devices"; }, 10s)) << selected();

        // Battery Alerts… of the known headset: the helper's window opens and takes the focus.
        QPushButton* alertsButton = nullptr;
        ASSERT_TRUE(WexTesting::waitFor([&] {
            auto* row = WexTesting::find<QWidget>(window, "deviceRow.HEADSET");
            alertsButton = row ? WexTesting::find<QPushButton>(row, "batteryAlertsButton") : nullptr;
            return alertsButton && alertsButton->isVisible();
        }, 30s));
        WexTesting::click(alertsButton);
        const auto title = QString::fromStdString(WexFoundation::LocalizedStrings::loc_BatteryAlertsMenuItem()).remove(QChar(0x2026));
        const std::string settingsTitle = window->windowTitle().toStdString();
        ASSERT_TRUE(WexTesting::waitFor(
            [&] {
                return windowShown(title.toStdString()) && QApplication::activeWindow() == nullptr &&
                       stackedAbove(title.toStdString(), settingsTitle);
            },
            60s))
            << "the helper's Battery Alerts window did not come up with the focus\n"
            << xwininfo({"-root", "-children"}) << helper.output();
        EXPECT_TRUE(alerts->shown.empty()) << alerts->shown.front().messageText;

        // A link now: its tab is selected, and the settings window is raised
        // above the helper's (which stays open). Whether it also takes the
        // focus is the desktop's to decide.
        runtime->deepLinks().handleURLEvent("wexlo://selectTab?id=audio");
        EXPECT_TRUE(WexTesting::waitFor([&] { return selected() == "audio"; }, 10s))
            << "the link was dropped while the Battery Alerts window was open: " << selected();
        EXPECT_TRUE(WexTesting::waitFor([&] { return stackedAbove(settingsTitle, title.toStdString()); }, 10s))
            << "the settings window did not come forward\n"
            << xwininfo({"-root", "-children"});
        EXPECT_TRUE(windowShown(title.toStdString())) << "the helper's window stays open";
        runtime.reset();
    }
    EXPECT_TRUE(helper.quit()) << helper.output();
    EXPECT_TRUE(helper.bus->stop());
}

TEST(SettingsLinksBesideHelperWindows, ALinkSelectsItsTabWhileTheHelpersWindowHasTheFocus) {
    if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP();
    if (!WexTesting::XvfbDisplay::available()) GTEST_SKIP() << "no Xvfb on this machine";
    if (!fs::exists("/usr/bin/xwininfo")) GTEST_SKIP() << "no xwininfo on this machine";
    const WexTesting::XvfbDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb printed no display";
    WexTesting::TemporaryFolder runtimeFolder;
    WexTesting::ScopedEnvironment environment;
    display.prepareChild(environment, runtimeFolder.path().string());
    environment.set(kChildVariable, "1");
    const auto child =
        WexTesting::runTestInChild("SettingsLinksBesideHelperWindows.ChildALinkSelectsItsTabWhileTheHelpersWindowHasTheFocus", 240s);
    ASSERT_TRUE(child.status.has_value()) << child.output;
    EXPECT_TRUE(WIFEXITED(*child.status) && WEXITSTATUS(*child.status) == 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

} // namespace
