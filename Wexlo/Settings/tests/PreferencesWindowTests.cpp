// The settings window: its tabs and the frame it keeps on screen.
#include "SettingsTestEnvironment.hpp"

#include "Wexlo/Settings/PreferencesTabView.hpp"
#include "Wexlo/Settings/PreferencesTabViewController.hpp"
#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/SettingsTab.hpp"

#include <QAction>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using Wexlo::PreferencesTabItem;
using Wexlo::PreferencesTabViewController;
using Wexlo::PreferencesWindowController;
using WexloSettingsTesting::SettingsTestEnvironment;

namespace {

// Goes through the production function, so the tests measure against the same rule that the window
// applies, not against a copy of it.
QRectF settingsWindowBoundsOf(const QRect& visible) { return Wexlo::settingsWindowBounds(QRectF(visible)); }

class PreferencesWindowFixture : public ::testing::Test {
protected:
    // The window is built on test_.environment, so it has to go first: this body runs while test_
    // is still alive, since members are destroyed after it. Deleting a null window_ is harmless
    // for tests that never called window(). The flush then runs the deleteLater calls still
    // queued, which would otherwise reach into the next test.
    ~PreferencesWindowFixture() override {
        delete window_;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Builds the window on first use, so a test can set up test_ before anything reads it. After
    // window_ is deleted and set to null, the next call builds a new window over the same
    // environment, which is how a later launch is played.
    PreferencesWindowController& window() {
        if (window_ == nullptr) window_ = PreferencesWindowController::instantiate(test_.environment);
        return *window_;
    }

    // Reads the tab items themselves, in their stored order, so a comparison with it checks order
    // as well as content.
    QStringList identifiers() {
        QStringList list;
        for (const auto& item : window().tabController()->tabItems()) list << item.identifier;
        return list;
    }

    SettingsTestEnvironment test_;
    PreferencesWindowController* window_ = nullptr;
};

TEST(SettingsTab, IdentifiersMatchExactly) {
    EXPECT_EQ(Wexlo::settingsTab("widgets"), Wexlo::SettingsTab::widgets);
    EXPECT_EQ(Wexlo::settingsTab("nowplaying"), Wexlo::SettingsTab::nowplaying);
    // Near misses: other case, a leading space, a hyphen and the empty text. None is trimmed or
    // folded into a match.
    for (const char* text : {"Widgets", "GENERAL", " general", "now-playing", ""}) {
        EXPECT_EQ(Wexlo::settingsTab(text), std::nullopt) << text;
    }
    // Round trip over the whole list: a tab whose identifier does not parse back to itself fails
    // here, even if it is not spelled out above.
    for (const auto tab : Wexlo::allSettingsTabs) EXPECT_EQ(Wexlo::settingsTab(Wexlo::identifier(tab)), tab);
}

TEST_F(PreferencesWindowFixture, TheWindowHasItsEightTabsInOrderWithToolbarActionsNamedByIdentifier) {
    const QStringList expected{"general", "proximity", "nowplaying", "devices", "audio", "shortcuts", "widgets", "advanced"};
    EXPECT_EQ(identifiers(), expected);
    auto* toolbar = window().tabController()->toolbar();
    QStringList actions;
    for (auto* action : toolbar->actions()) actions << action->objectName();
    EXPECT_EQ(actions, expected);
    // Index 6 counts from zero, so it is the seventh entry of the expected list, "widgets". The
    // label is a separate text from the identifier.
    EXPECT_EQ(window().tabController()->tabItems()[6].label, QStringLiteral("Widgets"));
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Wexlo Settings"));
}

// The insertion happens in viewDidLoad, relative to whatever tabs are there by then: right after
// "shortcuts" if it exists, at the end if it does not, and as the sole tab if the list is empty.
TEST(PreferencesTabViewController, TheWidgetsTabGoesAfterShortcutsOrLast) {
    SettingsTestEnvironment test;
    struct Case {
        QStringList before;
        QStringList after;
    };
    const Case cases[] = {
        {{"general", "shortcuts", "advanced"}, {"general", "shortcuts", "widgets", "advanced"}},
        {{"general", "advanced"}, {"general", "advanced", "widgets"}},
        {{}, {"widgets"}},
    };
    for (const auto& c : cases) {
        // The factory's item has a view but no identifier, so the "widgets" found in the result is
        // supplied by the controller. The tabs added by hand below have no view at all, which the
        // insertion has to cope with.
        PreferencesTabViewController controller(test.environment, [] { return PreferencesTabItem{.viewController = new QWidget}; });
        for (const auto& id : c.before) controller.addTabItem(PreferencesTabItem{.identifier = id, .label = id});
        // Must follow the addTabItem calls: the place of the new tab depends on the tabs already
        // present.
        controller.viewDidLoad();
        QStringList got;
        for (const auto& item : controller.tabItems()) got << item.identifier;
        EXPECT_EQ(got, c.after);
    }
}

// The test first moves off the starting tab to "widgets". A rejected text that fell back to the
// first tab would therefore show up as a change, not pass unnoticed.
TEST_F(PreferencesWindowFixture, SelectingByIdentifierIsExactAndUnknownTextsChangeNothing) {
    auto* tabs = window().tabController();
    tabs->selectWexloPreferencesTab(QStringLiteral("widgets"));
    EXPECT_EQ(tabs->selectedIdentifier(), QStringLiteral("widgets"));
    for (const char* text : {"Widgets", "advanced ", "bogus", ""}) {
        tabs->selectWexloPreferencesTab(QString::fromLatin1(text));
        EXPECT_EQ(tabs->selectedIdentifier(), QStringLiteral("widgets")) << text;
    }
    tabs->selectWexloPreferencesTab(QStringLiteral("audio"));
    EXPECT_EQ(tabs->selectedIdentifier(), QStringLiteral("audio"));
    // Index 4 is "audio". The selection came from code, not from a click, so the toolbar's checked
    // state has to be brought along with it.
    EXPECT_TRUE(tabs->tabItems()[4].action->isChecked());
}

TEST_F(PreferencesWindowFixture, ClickingAToolbarButtonShowsItsPane) {
    // The window has to be on screen first: isVisible() on a pane is false while its window is
    // hidden, whichever tab is selected.
    window().showWindow(nullptr);
    auto* toolbar = window().tabController()->toolbar();
    // A toolbar makes its own widget for an action, so the button is looked up through the tab's
    // action. The cast gives null if there is no such widget or it is of another class, hence the
    // assertion before the click.
    auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(window().tabController()->tabItems()[2].action));
    ASSERT_NE(button, nullptr);
    WexTesting::click(button);
    EXPECT_EQ(window().tabController()->selectedIdentifier(), QStringLiteral("nowplaying"));
    EXPECT_TRUE(window().tabController()->tabItems()[2].viewController->isVisible());
    EXPECT_FALSE(window().tabController()->tabItems()[0].viewController->isVisible());
}

// The window shows before the panes it does not show are made: they follow
// its first frame, and a tab selected earlier gets its pane at once.
TEST_F(PreferencesWindowFixture, OnlyTheShownPaneIsMadeBeforeTheFirstFrameAndTheOthersAfterIt) {
    // Lists the panes that exist at this moment, found by object name (identifier plus "Pane")
    // anywhere under the window. It walks allSettingsTabs, so the result is in tab order and not
    // in the order the panes were made.
    const auto made = [this] {
        QStringList names;
        for (const auto tab : Wexlo::allSettingsTabs) {
            const QString name = QString::fromUtf8(Wexlo::identifier(tab)) + QStringLiteral("Pane");
            if (window().findChild<QWidget*>(name) != nullptr) names << name;
        }
        return names;
    };
    // This first call also builds the window. Building it makes the pane of the starting tab and
    // no other.
    EXPECT_EQ(made(), QStringList{"generalPane"});
    window().tabController()->selectWexloPreferencesTab(QStringLiteral("devices"));
    EXPECT_EQ(made(), (QStringList{"generalPane", "devicesPane"}));
    EXPECT_EQ(window().tabController()->tabView()->currentWidget()->objectName(), QStringLiteral("devicesPane"));
    // Three panes exist after this selection, so five of the eight are still pending when the
    // window is first shown.
    window().tabController()->selectWexloPreferencesTab(QStringLiteral("audio"));
    EXPECT_TRUE(window().tabController()->hasPendingPanes());

    window().showWindow(nullptr);
    // The remaining panes arrive some time after the first frame, so the test settles and looks
    // again until none is pending, instead of counting on a single pass.
    ASSERT_TRUE(WexTesting::waitFor([this] {
        test_.settle();
        return !window().tabController()->hasPendingPanes();
    }));
    EXPECT_EQ(made().size(), 8);
    // Making the late panes must neither mix up tabs and panes nor bring another pane to the
    // front: of the eight, "audio" alone is visible.
    for (const auto& item : window().tabController()->tabItems()) {
        EXPECT_EQ(item.viewController->objectName(), item.identifier + QStringLiteral("Pane"));
        EXPECT_EQ(item.viewController->isVisible(), item.identifier == QStringLiteral("audio")) << item.identifier.toStdString();
    }
    EXPECT_EQ(window().tabController()->selectedIdentifier(), QStringLiteral("audio"));
}

// Each round uses an environment of its own, so a tab stored with one setting cannot leak into the
// other. The switch is set before the first window exists.
TEST_F(PreferencesWindowFixture, TheSelectedTabIsRestoredOnlyWithTheSwitch) {
    for (const bool restore : {false, true}) {
        SettingsTestEnvironment test;
        test.environment->standardDefaults->setValue(WexBase::Value(restore), "WMRestoreSelectedSettingsTab");
        {
            // The inner block destroys the first window before the second is made. What the second
            // one selects can then come from the environment alone: "audio" with the switch on,
            // the starting "general" with it off.
            std::unique_ptr<PreferencesWindowController> first(PreferencesWindowController::instantiate(test.environment));
            first->tabController()->selectWexloPreferencesTab(QStringLiteral("audio"));
        }
        std::unique_ptr<PreferencesWindowController> second(PreferencesWindowController::instantiate(test.environment));
        EXPECT_EQ(second->tabController()->selectedIdentifier(), restore ? QStringLiteral("audio") : QStringLiteral("general"))
            << restore;
    }
}

// Frame keeping over the visible-frame seam.
TEST_F(PreferencesWindowFixture, TheFrameIsKeptInsideTheVisibleFrame) {
    struct Case {
        const char* name;
        QRect visible;
        QRect frame;
        std::optional<QRectF> expected;   // none: no frame set
    };
    // The usual inset is 12 on each side. Off screen: the right limit is 1440 - 12 = 1428 and the
    // bottom one 900 - 12 = 888, so a 600 x 600 frame lands at 1428 - 600 = 828 and 888 - 600 =
    // 288. Too tall: 500 - 24 = 476 is the height left, starting at 12.
    const Case cases[] = {
        // 20 points wide: the horizontal inset is (20 - 1) / 2 = 9.5, not 12.
        {"narrow screen", QRect(0, 0, 20, 900), QRect(100, 100, 600, 600), QRectF(9.5, 100, 1, 600)},
        // Taller than the visible height less 24: cut to fit and moved inside.
        {"too tall", QRect(0, 0, 1000, 500), QRect(100, 50, 600, 700), QRectF(100, 12, 600, 476)},
        {"off screen", QRect(0, 0, 1440, 900), QRect(2000, 1200, 600, 600), QRectF(828, 288, 600, 600)},
        {"inside", QRect(0, 0, 1440, 900), QRect(100, 100, 600, 600), std::nullopt},
    };
    // A saved frame, so the first adjustment does not centre.
    window().showWindow(nullptr);
    // Lets the adjustment caused by showing the window finish, so that it is not counted in the
    // first case.
    test_.settle();
    for (const auto& c : cases) {
        test_.visibleFrame = c.visible;
        // A frame taller than the visible one is kept inside once it is set (the move).
        test_.frames.clear();
        // Placing the window this way is not itself recorded in test_.frames, as the "inside" case
        // shows by expecting an empty list.
        Wexlo::qtSetWindowFrame(&window(), c.frame);
        test_.settle();
        window().scheduleWindowFrameAdjustment();
        test_.settle();
        if (c.expected) {
            // There are two chances to correct the frame, the placing and the explicit request,
            // and together they may set it once. Whichever comes second has to find the frame
            // already inside and leave it alone.
            ASSERT_EQ(test_.frames.size(), 1U) << c.name;
            EXPECT_EQ(test_.frames[0], *c.expected) << c.name;
        } else {
            EXPECT_TRUE(test_.frames.empty()) << c.name;
        }
    }
}

// The room a pane measured can shrink before the window manager has placed
// the window (its decorations arrive later): the move that follows has the
// pane measure again, and the window fits the visible frame.
TEST_F(PreferencesWindowFixture, AWindowTallerThanTheVisibleFrameAfterAMoveFitsAgain) {
    // Leaves 738 - 24 = 714 for the window. The later height of 500 leaves 476, the limit used in
    // the wait below.
    test_.visibleFrame = QRect(0, 0, 1024, 738);
    window().showWindow(nullptr);
    test_.settle();
    // Uses frameGeometry(), so title bar and borders count too. Touching the edge of the bounds is
    // still inside.
    const auto fits = [this] {
        return settingsWindowBoundsOf(*test_.visibleFrame).contains(QRectF(window().frameGeometry()));
    };
    ASSERT_TRUE(fits()) << window().frameGeometry().height();

    test_.visibleFrame = QRect(0, 0, 1024, 500);
    // Changing the test's visible frame does not tell the window anything. Moving it by one point
    // gives it a real move to react to.
    window().move(window().pos() + QPoint(0, 1));
    // Height comes first: a frame taller than 476 could not be brought inside by moving it. Once
    // it is short enough, the request below settles its position.
    ASSERT_TRUE(WexTesting::waitFor([&] {
        test_.settle();
        return window().frameGeometry().height() <= 476;
    })) << window().frameGeometry().height();
    window().scheduleWindowFrameAdjustment();
    test_.settle();
    EXPECT_TRUE(fits()) << window().frameGeometry().y() << " " << window().frameGeometry().height();
}

TEST_F(PreferencesWindowFixture, ABurstOfRequestsMakesOneAdjustmentAndNoScreenNone) {
    window().showWindow(nullptr);
    test_.settle();
    // Puts the window well outside the visible frame, so an adjustment has something to correct.
    // The record is cleared afterwards, so that the burst alone is counted.
    Wexlo::qtSetWindowFrame(&window(), QRect(2000, 2000, 600, 600));
    test_.settle();
    test_.frames.clear();
    // The first request schedules an adjustment and the other four join it. The flag stays set
    // until that one has run, then clears so that later requests work again.
    for (int i = 0; i < 5; ++i) window().scheduleWindowFrameAdjustment();
    EXPECT_TRUE(window().isWindowFrameAdjustmentScheduled());
    test_.settle();
    EXPECT_EQ(test_.frames.size(), 1U);
    EXPECT_FALSE(window().isWindowFrameAdjustmentScheduled());

    // The screen went away: nothing to keep the window in.
    test_.visibleFrame.reset();
    // The window is again out of place, so an adjustment made without a screen would leave a
    // recorded frame.
    Wexlo::qtSetWindowFrame(&window(), QRect(3000, 3000, 600, 600));
    test_.settle();
    test_.frames.clear();
    window().scheduleWindowFrameAdjustment();
    test_.settle();
    EXPECT_TRUE(test_.frames.empty());
}

// The window is built here but never shown. A request on it is dropped, not kept for the first
// show.
TEST_F(PreferencesWindowFixture, AHiddenWindowSchedulesNothing) {
    window().scheduleWindowFrameAdjustment();
    EXPECT_FALSE(window().isWindowFrameAdjustmentScheduled());
}

TEST_F(PreferencesWindowFixture, TheFirstLaunchCentresOnceAndLaterLaunchesOnlyWithTheSwitch) {
    test_.visibleFrame = QRect(0, 0, 1400, 1000);
    // Starts away from the middle, so the expected centre of (700, 500) can be reached just by
    // centring.
    window().setGeometry(QRect(20, 20, 600, 500));
    window().showWindow(nullptr);
    test_.settle();
    ASSERT_FALSE(test_.frames.empty());
    // Takes the last recorded frame, since showing the window for the first time may set more than
    // one.
    const QRectF centred = test_.frames.back();
    EXPECT_EQ(centred.center(), QRectF(0, 0, 1400, 1000).center());

    // Moved by the user; shown again: stays where it is.
    window().hide();
    // Keeps the size and changes the position alone. The frame still lies within the bounds, so
    // any frame recorded at the next show could come from centring.
    Wexlo::qtSetWindowFrame(&window(), QRectF(50, 60, centred.width(), centred.height()));
    test_.frames.clear();
    window().showWindow(nullptr);
    test_.settle();
    EXPECT_TRUE(test_.frames.empty());
    window().hide();
    delete window_;
    // Clearing the pointer makes window() build a new one, and keeps the fixture's destructor from
    // deleting the old one twice.
    window_ = nullptr;

    // The next launch restores the saved frame and does not centre...
    window().showWindow(nullptr);
    test_.settle();
    EXPECT_TRUE(test_.frames.empty());
    EXPECT_EQ(window().frameGeometry().topLeft(), QPoint(50, 60));

    // ...unless CenterSettingsWindow is set, read at each show.
    window().hide();
    // Set while the window already exists: the value has to be picked up at the next show, not
    // when the window is built.
    test_.environment->standardDefaults->setValue(WexBase::Value(true), "CenterSettingsWindow");
    window().showWindow(nullptr);
    test_.settle();
    ASSERT_EQ(test_.frames.size(), 1U);
    EXPECT_EQ(test_.frames[0].center(), QRectF(0, 0, 1400, 1000).center());
}

} // namespace
