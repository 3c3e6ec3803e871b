// The pane base: the height it takes and the helper overlay it shows.
#include "SettingsTestEnvironment.hpp"
#include "SizedContent.hpp"

#include "Wexlo/Settings/PreferencesTabViewController.hpp"
#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/SettingsBaseController.hpp"
#include "Wexlo/Settings/SettingsPaneFactory.hpp"
#include "Wexlo/Settings/SettingsTabHelperOverlayView.hpp"
#include "Wexlo/Settings/SettingsWindowGeometry.hpp"

#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using Wexlo::HelperOverlayReason;
using Wexlo::SettingsBaseController;
using WexloSettingsTesting::SettingsTestEnvironment;
using WexloSettingsTesting::SizedContent;

namespace {

// Stands for a pane that works without the helper. The overlay must stay away from it whatever the
// helper's state.
class HelperFreePane : public SettingsBaseController {
public:
    using SettingsBaseController::SettingsBaseController;
    bool requiresHelper() const override { return false; }
};

// A pane alone in a window of its own (without decorations), filling it.
class PaneFixture : public ::testing::Test {
protected:
    PaneFixture() { window_.setWindowFlag(Qt::FramelessWindowHint); }
    // The layout gives the pane to window_, which deletes it. window_ is declared after test_ and
    // so is destroyed before it, while the environment the pane uses still exists. Call this once
    // in a test, as a widget takes a single layout.
    SettingsBaseController& show(SettingsBaseController* pane) {
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pane);
        pane_ = pane;
        window_.resize(570, 500);
        window_.show();
        test_.settle();
        return *pane;
    }
    SettingsBaseController& show() { return show(new SettingsBaseController(Wexlo::SettingsPaneFactory::baseOptions(*test_.environment))); }

    SettingsTestEnvironment test_;
    QWidget window_;
    SettingsBaseController* pane_ = nullptr;
};

// Content sets the height between a minimum of 460 and the room. With 724 the room is 700: content
// of 300 is raised to 460, 600 is kept and 900 is cut to 700. With 424 the room is 400, and it
// wins over the minimum.
TEST_F(PaneFixture, ThePreferredHeightIsTheContentsWithinTheRoomTheScreenLeaves) {
    struct Case {
        int fitting;
        int visibleHeight;
        int expected;
    };
    // The visible frame less 2 x 12 is the room (the pane fills its window).
    const Case cases[] = {{300, 724, 460}, {900, 724, 700}, {600, 724, 600}, {300, 424, 400}};
    for (const auto& c : cases) {
        SettingsTestEnvironment test;
        test.visibleFrame = QRect(0, 0, 1200, c.visibleHeight);
        QWidget window;
        window.setWindowFlag(Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* pane = new SettingsBaseController(Wexlo::SettingsPaneFactory::baseOptions(*test.environment));
        pane->setContentWidget(new SizedContent(c.fitting));
        layout->addWidget(pane);
        // The window starts lower than any expected height, so the last check below proves that
        // the pane made it grow.
        window.resize(570, 300);
        window.show();
        test.settle();
        EXPECT_EQ(pane->settingsWindowGeometry().maximumContentHeight(), c.visibleHeight - 24) << c.fitting;
        EXPECT_EQ(pane->preferredContentHeight(), c.expected) << c.fitting << " on " << c.visibleHeight;
        EXPECT_EQ(pane->height(), c.expected) << c.fitting << " on " << c.visibleHeight;
    }
}

// A pane that is in no window yet cannot measure its surroundings and uses an estimate. It is
// lower than the visible height less 24: 840 and not 976 for a height of 1000, 540 and not 576 for
// 600. With no screen it is a fixed 720.
TEST(SettingsBaseController, WithoutAWindowTheRoomComesFromTheMainScreen) {
    struct Case {
        std::optional<QRect> main;
        double expected;
    };
    const Case cases[] = {{QRect(0, 0, 1440, 1000), 840}, {QRect(0, 0, 800, 600), 540}, {std::nullopt, 720}};
    for (const auto& c : cases) {
        SettingsTestEnvironment test;
        test.visibleFrame = c.main;
        SettingsBaseController pane(Wexlo::SettingsPaneFactory::baseOptions(*test.environment));
        EXPECT_DOUBLE_EQ(pane.availableContentHeight(), c.expected);
    }
}

// Setting the value given to the constructor is no change, and neither is setting 640 a second
// time. That leaves one signal, carrying the new height.
TEST(SettingsWindowGeometry, NotifiesOnlyOnChange) {
    Wexlo::SettingsWindowGeometry geometry(500);
    QSignalSpy spy(&geometry, &Wexlo::SettingsWindowGeometry::maximumContentHeightChanged);
    geometry.setMaximumContentHeight(500);
    geometry.setMaximumContentHeight(640);
    geometry.setMaximumContentHeight(640);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toDouble(), 640);
}

// A window does not get smaller just because its content prefers less. The pane therefore caps its
// own maximum height for a moment, which pulls the window in, and then lifts the cap.
TEST_F(PaneFixture, ATallPaneGivenShortContentShrinksForOnePassThenIsReleased) {
    auto& pane = show();
    pane.setContentWidget(new SizedContent(800));
    pane.updatePreferredContentHeight();
    test_.settle();
    ASSERT_EQ(pane.height(), 800);

    pane.setContentWidget(new SizedContent(300));
    pane.updatePreferredContentHeight();
    // Checked before anything settles: the cap is in place as soon as the height is updated. It is
    // 460, the minimum, since content of 300 lies below it.
    EXPECT_TRUE(pane.isShrinking());
    EXPECT_EQ(pane.maximumHeight(), 460);
    test_.settle();
    EXPECT_FALSE(pane.isShrinking());
    EXPECT_EQ(pane.height(), 460);
    // The cap has to be gone afterwards, or the pane could not grow again for taller content.
    EXPECT_EQ(pane.maximumHeight(), QWIDGETSIZE_MAX);
}

TEST(SettingsBaseController, SwitchingFromATallTabToAShortOneShrinksThenAdjustsTheWindowOnce) {
    SettingsTestEnvironment test;
    // High enough for content of 900 to be shown in full, so the switch to the short tab really is
    // a shrink.
    test.visibleFrame = QRect(0, 0, 1440, 1200);
    std::unique_ptr<Wexlo::PreferencesWindowController> window(Wexlo::PreferencesWindowController::instantiate(test.environment));
    auto* tabs = window->tabController();
    auto* tall = new SettingsBaseController(Wexlo::SettingsPaneFactory::baseOptions(*test.environment));
    auto* shortPane = new SettingsBaseController(Wexlo::SettingsPaneFactory::baseOptions(*test.environment));
    tabs->addTabItem({.identifier = QStringLiteral("tall"), .label = QStringLiteral("Tall"), .viewController = tall});
    tabs->addTabItem({.identifier = QStringLiteral("short"), .label = QStringLiteral("Short"), .viewController = shortPane});
    // The two panes were appended last, so size - 2 is the tall one and size - 1 the short one,
    // however many tabs the window has of its own.
    tabs->setSelectedTabViewItemIndex(static_cast<int>(tabs->tabItems().size()) - 2);
    tall->setContentWidget(new SizedContent(900));
    shortPane->setContentWidget(new SizedContent(200));
    window->showWindow(nullptr);
    test.settle();
    ASSERT_EQ(tall->height(), 900);

    test.frames.clear();
    tabs->setSelectedTabViewItemIndex(static_cast<int>(tabs->tabItems().size()) - 1);
    EXPECT_TRUE(shortPane->isShrinking());
    // No adjustment while the pane is held; one when it is released.
    EXPECT_FALSE(window->isWindowFrameAdjustmentScheduled());
    // Moves the window past the left edge so that the adjustment due after the release has
    // something to correct. Clearing the record next leaves just the frames set from then on.
    Wexlo::qtSetWindowFrame(window.get(), QRect(QPoint(-200, 40), window->frameGeometry().size()));
    test.frames.clear();
    test.settle();
    EXPECT_FALSE(shortPane->isShrinking());
    EXPECT_EQ(shortPane->height(), 460);
    EXPECT_EQ(test.frames.size(), 1U);
}

// The overlay's rule: (enabled, connected, requiresHelper).
TEST(SettingsBaseController, TheOverlayFollowsTheHelperAfterTheDebounce) {
    struct Case {
        bool enabled;
        bool connected;
        bool requiresHelper;
        std::optional<HelperOverlayReason> expected;
    };
    const Case cases[] = {
        {true, true, true, std::nullopt},
        {true, false, true, HelperOverlayReason::connectionFailed},
        {false, true, true, HelperOverlayReason::disabled},
        {false, false, true, HelperOverlayReason::disabled},
        {false, false, false, std::nullopt},
        {true, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SettingsTestEnvironment test;
        test.helperEnabled = c.enabled;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        SettingsBaseController* pane = c.requiresHelper ? new SettingsBaseController(Wexlo::SettingsPaneFactory::baseOptions(*test.environment))
                                                        : new HelperFreePane(Wexlo::SettingsPaneFactory::baseOptions(*test.environment));
        auto* content = new SizedContent(300);
        pane->setContentWidget(content);
        layout->addWidget(pane);
        window.show();
        test.settle();
        // Set after the pane is shown and settled, so the wait that follows starts from a known
        // point.
        test.connection->setWrappedValue(c.connected);
        test.advance(499ms);
        // Before the debounce only the preference counts.
        EXPECT_EQ(pane->hasInstalledOverlayView(), c.requiresHelper && !c.enabled) << c.enabled << c.connected;
        test.advance(1ms);
        EXPECT_EQ(pane->hasInstalledOverlayView(), c.expected.has_value()) << c.enabled << c.connected << c.requiresHelper;
        // Content and overlay take turns: exactly one of them is visible.
        EXPECT_EQ(content->isVisible(), !c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(pane->overlayView().reason(), *c.expected);
            EXPECT_TRUE(pane->overlayView().isVisible());
        }
        // The shared flag follows the connection alone and ignores the preference. With the helper
        // disabled and disconnected the overlay says "disabled", yet the flag is true. A pane that
        // needs no helper leaves it false.
        EXPECT_EQ(*test.environment->helperConnectionLost, c.requiresHelper && !c.connected);
    }
}

// There are two ways out. If the connection returns by itself, the overlay is gone as soon as the
// 500 ms are over. If the user asked for it with the button, the overlay fades first.
TEST_F(PaneFixture, TheOverlayLeavesAtOnceUnlessAnEnableRequestWasMadeFromIt) {
    auto& pane = show();
    test_.connection->setWrappedValue(false);
    test_.advance(500ms);
    ASSERT_TRUE(pane.hasInstalledOverlayView());
    test_.connection->setWrappedValue(true);
    test_.advance(500ms);
    EXPECT_FALSE(pane.hasInstalledOverlayView());

    test_.connection->setWrappedValue(false);
    test_.advance(500ms);
    ASSERT_TRUE(pane.hasInstalledOverlayView());
    auto* button = pane.overlayView().primaryButton();
    WexTesting::click(button);
    test_.settle();
    // The helper is switched on and its agent enabled: only a new connection attempt.
    EXPECT_EQ(test_.launches, 1);
    EXPECT_TRUE(test_.switchCalls.empty());
    EXPECT_FALSE(button->isEnabled());
    // A second click is impossible.
    WexTesting::click(button);
    test_.settle();
    EXPECT_EQ(test_.launches, 1);

    // After 500 ms the connection counts as restored and the fade begins, with the overlay still
    // installed. It takes up to 320 ms more to go.
    test_.connection->setWrappedValue(true);
    test_.advance(500ms);
    EXPECT_TRUE(pane.hasInstalledOverlayView());   // fading
    test_.advance(320ms);
    EXPECT_FALSE(pane.hasInstalledOverlayView());
}

TEST_F(PaneFixture, AFailedConnectionAttemptGivesTheButtonsBack) {
    // Makes the attempt fail without an error from the switch, since the helper itself is enabled.
    test_.launchSucceeds = false;
    auto& pane = show();
    test_.connection->setWrappedValue(false);
    test_.advance(500ms);
    ASSERT_TRUE(pane.hasInstalledOverlayView());
    auto* button = pane.overlayView().primaryButton();
    WexTesting::click(button);
    // Disabled right at the click, before the attempt has an outcome. When it has failed, both
    // buttons return so that the user can try again, and the reason is unchanged because the
    // connection is still down.
    EXPECT_FALSE(button->isEnabled());
    test_.settle();
    EXPECT_EQ(test_.launches, 1);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(pane.overlayView().systemSettingsButton()->isEnabled());
    EXPECT_FALSE(pane.isEnablingHelper());
    EXPECT_EQ(pane.overlayView().reason(), HelperOverlayReason::connectionFailed);
}

TEST_F(PaneFixture, AFailedEnableGivesTheButtonsBackAndASuccessReconnects) {
    test_.helperEnabled = false;
    auto& pane = show();
    // No waiting here: a disabled helper brings up the overlay as soon as the pane is shown.
    ASSERT_TRUE(pane.hasInstalledOverlayView());
    EXPECT_EQ(pane.overlayView().reason(), HelperOverlayReason::disabled);
    auto* button = pane.overlayView().primaryButton();
    // Return pressed on the overlay acts like its primary button. With the helper disabled, that
    // asks for the switch first, and no connection is attempted yet.
    WexTesting::key(&pane.overlayView(), Qt::Key_Return);
    ASSERT_EQ(test_.switchCalls.size(), 1U);
    EXPECT_TRUE(test_.switchCalls[0].enabled);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(pane.overlayView().systemSettingsButton()->isEnabled());

    // The environment keeps the completion, so the test decides when and how the request ends. A
    // failure gives the buttons back at once and starts no connection attempt.
    test_.switchCalls[0].completion(false);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(pane.isEnablingHelper());
    EXPECT_EQ(test_.launches, 0);

    WexTesting::click(button);
    ASSERT_EQ(test_.switchCalls.size(), 2U);
    // A successful switch is half the way: the pane still has to start a connection attempt, which
    // is the one launch counted.
    test_.switchCalls[1].completion(true);
    test_.settle();
    EXPECT_EQ(test_.launches, 1);
}

// While hidden, the pane touches neither its overlay nor the shared flag. The connection does not
// change again after the pane is shown, so the pane has to take up the current state by itself,
// with the usual 500 ms.
TEST_F(PaneFixture, AHiddenPaneDoesNotFollowTheHelperUntilShownAgain) {
    auto& pane = show();
    pane.hide();
    test_.connection->setWrappedValue(false);
    test_.advance(500ms);
    EXPECT_FALSE(pane.hasInstalledOverlayView());
    EXPECT_FALSE(*test_.environment->helperConnectionLost);
    pane.show();
    test_.advance(500ms);
    EXPECT_TRUE(pane.hasInstalledOverlayView());
}

TEST_F(PaneFixture, ContentAddedUnderAShownOverlayIsHiddenAtOnce) {
    test_.helperEnabled = false;
    auto& pane = show();
    ASSERT_TRUE(pane.hasInstalledOverlayView());
    auto* content = new SizedContent(300);
    // Checked without settling in between: content that became visible even briefly would show
    // next to the overlay.
    pane.setContentWidget(content);
    EXPECT_FALSE(content->isVisible());
    EXPECT_TRUE(pane.overlayView().isVisible());
}

} // namespace
