/*
 * Drives an uninstall window with keys, clicks and scripted alert answers, and checks what the
 * user would see. The fixture builds the flow and its window inside a temporary home, beside a
 * plain widget that carries the settings window's role. Quitting is counted instead of done, so a
 * run can be followed to its end. Selection, visibility and alerts may change some time after the
 * input that causes them, so the tests wait for a condition before they take the next step.
 */
#include "Wexlo/Qt/UninstallScreen.hpp"
#include "Wexlo/Qt/UninstallWindow.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QCoreApplication>
#include <QIcon>
#include <QPushButton>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

using Strings = WexFoundation::LocalizedStrings;

// Member order matters on teardown: members go in reverse, so the window is destroyed before the
// flow, and the environment before the temporary folder its variables point into.
class UninstallWindowTest : public ::testing::Test {
protected:
    // The environment is set before the flow is made, so that whatever reads HOME or WEXLO_HOME
    // from then on gets the temporary folder.
    UninstallWindowTest() {
        environment.set("HOME", home.path().string());
        environment.set("WEXLO_HOME", (home.path() / "wexlo").string());
        std::filesystem::create_directories(home.path() / "wexlo");
        settings.setProperty(Wexlo::kWindowRoleProperty, Wexlo::kSettingsWindowRole);
        settings.show();
        Wexlo::UninstallContext context;
        context.alerts = alerts;
        context.executable = home.path() / "build/Wexlo";
        context.trash = home.path() / "Trash";
        // The flow is made as an item of the main queue. The intro step is shared by the whole
        // process, so a kind chosen in an earlier test would still be selected here and Continue
        // would start enabled; clearing it gives each test the same start.
        flow = platform::dispatch::mainQueue().sync([&] {
            Wexlo::UninstallIntroStep::processWide()->setSelectedKind(std::nullopt);
            return Wexlo::UninstallFlow::make({.viewModel = {.context = context,
                                                             .terminate = [this] { ++terminations; },
                                                             .farewellIconPath = Wexlo::kUninstallImage},
                                               .windows = Wexlo::makeUninstallWindowRoles()});
        });
        window = std::make_unique<Wexlo::UninstallWindow>(flow);
        window->show();
        // Keys, focus and the framebuffer grab need a window that is really on screen, so the
        // tests start after it is exposed.
        EXPECT_TRUE(WexTesting::waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    }

    QString selected() const { return window->screen().selectedKindID(); }

    WexTesting::TemporaryFolder home;
    WexTesting::ScopedEnvironment environment;
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    QWidget settings;
    std::shared_ptr<Wexlo::UninstallFlow> flow;
    std::unique_ptr<Wexlo::UninstallWindow> window;
    int terminations = 0;
};

TEST_F(UninstallWindowTest, ArrowKeysWrapAndContinueWaitsForAKind) {
    auto* continueButton = window->findChild<QPushButton*>("defaultButton");
    ASSERT_NE(continueButton, nullptr);
    EXPECT_EQ(continueButton->text(), "Continue");
    EXPECT_FALSE(continueButton->isEnabled());

    // The list takes the keys once it has the focus (a click on a card gives it).
    window->activateWindow();
    // The screen needs the widget focus and the list inside it the item focus; the keys reach the
    // list with both in place.
    window->screen().setFocus();
    // The list may not exist yet when the window shows, and the next line dereferences it, hence
    // the assertion.
    ASSERT_TRUE(WexTesting::waitFor([&] { return WexTesting::find<QQuickItem>(window->screen().rootObject(), "uninstallKindList"); }));
    WexTesting::find<QQuickItem>(window->screen().rootObject(), "uninstallKindList")->forceActiveFocus();
    struct Step {
        int key;
        const char* expected;
    };
    // The steps give the order dataCleanup, basicUninstall, fullUninstall. With nothing selected,
    // Down takes the first; Up from there wraps to the last, and Down from the last wraps back to
    // the first. The remaining steps walk the whole circle once.
    const Step steps[] = {{Qt::Key_Down, "dataCleanup"},  {Qt::Key_Up, "fullUninstall"}, {Qt::Key_Down, "dataCleanup"},
                          {Qt::Key_Down, "basicUninstall"}, {Qt::Key_Down, "fullUninstall"}, {Qt::Key_Down, "dataCleanup"}};
    // Each key waits for its selection before the next is sent, as the expected kind depends on
    // the one before.
    for (const auto& step : steps) {
        WexTesting::key(&window->screen(), step.key);
        EXPECT_TRUE(WexTesting::waitFor([&] { return selected() == step.expected; })) << step.expected;
    }
    EXPECT_TRUE(WexTesting::waitFor([&] { return continueButton->isEnabled(); }));
}

// Before the run, Cancel and Escape close the window and remove nothing.
TEST_F(UninstallWindowTest, CancelAndEscapeCloseTheWindowBeforeTheRun) {
    auto* cancel = window->findChild<QPushButton*>("secondaryButton");
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(WexTesting::waitFor([&] { return cancel->isVisible(); }));
    EXPECT_EQ(cancel->text(), "Cancel");
    WexTesting::click(cancel);
    EXPECT_TRUE(WexTesting::waitFor([&] { return !window->isVisible(); }));

    // The same window is shown again, so closing must hide it without destroying it.
    window->show();
    ASSERT_TRUE(WexTesting::waitFor([&] { return window->isVisible(); }));
    WexTesting::key(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(WexTesting::waitFor([&] { return !window->isVisible(); }));
    // A run closes the settings window, so its being visible shows that neither way out started
    // one.
    EXPECT_TRUE(settings.isVisible()) << "nothing began";
    EXPECT_EQ(terminations, 0);
}

TEST_F(UninstallWindowTest, TheChosenCardIsTintedAndStrokedAsTheGoldenImage) {
    window->screen().selectKind("basicUninstall");
    ASSERT_TRUE(WexTesting::waitFor([&] { return selected() == "basicUninstall"; }));
    // Lets pending events run after the selection, so that the grab shows the card in its new
    // state.
    QCoreApplication::processEvents();
    WexTesting::expectMatchesGolden(window->screen().grabFramebuffer(), "uninstall-intro-basic");
    EXPECT_EQ(window->screen().width(), 460);
    // A QIcon whose image can't be loaded gives a null pixmap, so this fails if the resource is
    // missing.
    EXPECT_FALSE(QIcon(Wexlo::kUninstallImage).pixmap(64, 64).isNull()) << "the application's own Uninstall image";
}

TEST_F(UninstallWindowTest, ARunClosesTheSettingsWindowHidesTheCloseButtonAndQuitsOnceAfterTheAlert) {
    window->screen().selectKind("dataCleanup");
    auto* continueButton = window->findChild<QPushButton*>("defaultButton");
    ASSERT_TRUE(WexTesting::waitFor([&] { return continueButton->isEnabled(); }));
    WexTesting::click(continueButton);

    // The preferences question: the window is application-modal meanwhile.
    ASSERT_TRUE(WexTesting::waitFor([&] { return alerts->openCount() == 1; }));
    // The first alert is still unanswered here, so these checks see the window in the middle of a
    // run.
    EXPECT_FALSE(settings.isVisible());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(WexTesting::waitFor([&] { return window->screen().stepID() == "UninstallProgressStep"; }));
    // Keep Preferences: the closing text says they were kept, not removed.
    alerts->answer(0);

    // presented() counts answered alerts too: the preferences question is the first and the
    // closing alert the second.
    ASSERT_TRUE(WexTesting::waitFor([&] { return alerts->presented().size() == 2; }));
    const auto closing = alerts->presented().back();
    EXPECT_EQ(closing.messageText, "Finished");
    EXPECT_EQ(closing.informativeText, Strings::UNINSTALL_KIND_RESET_DATA_PREFERENCES_KEPT_FINAL_MESSAGE());
    EXPECT_EQ(closing.buttons, std::vector<std::string>{"Quit Wexlo"});
    EXPECT_EQ(window->windowModality(), Qt::NonModal) << "the session ends before the alert";
    alerts->answer(0);
    EXPECT_TRUE(WexTesting::waitFor([&] { return terminations == 1; }));
    // A second quit might still be queued when the first is counted; running the pending events
    // gives it the chance to show before the count is checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 1);
}

} // namespace
