// The model-based panes: the screen made at each appearance, changes
// reported once, and what the General and Widgets panes add.
#include "SettingsTestEnvironment.hpp"

#include "Wexlo/Settings/General/Qt/GeneralSettingsController.hpp"
#include "Wexlo/Settings/ModelBasedSettingsController.hpp"
#include "Wexlo/Settings/PreferencesTabViewController.hpp"
#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/SettingsPaneFactory.hpp"
#include "Wexlo/Settings/SettingsTabHelperOverlayView.hpp"
#include "Wexlo/Settings/Widgets/Qt/WidgetSettingsController.hpp"
#include "Wexlo/Settings/Widgets/Qt/WidgetSettingsScreen.hpp"

#include "Wexlo/Settings/Proximity/Qt/ActionHUDSettingsScreen.hpp"
#include "WexUI/Qt/Localization/WexUIStrings.hpp"
#include "Wexlo/Settings/Qt/BooleanSettingsScreen.hpp"

#include <QQuickItem>
#include <QWheelEvent>
#include <QQuickWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <vector>

using namespace std::chrono_literals;
using WexloSettingsTesting::SettingsTestEnvironment;

namespace {

// A default model holds 0, which is why the first change reported by any new screen has 0 as its
// "before" value.
struct CounterModel {
    int value = 0;
    friend bool operator==(const CounterModel&, const CounterModel&) = default;
};
std::string describe(const CounterModel& model) { return std::to_string(model.value); }

// A screen whose model the test changes; each starts from a fresh model.
class CounterScreen : public QWidget {
public:
    using Model = CounterModel;
    // The values store is accepted but ignored, so nothing carries over from one screen to the
    // next through it. The newest screen overwrites `latest`, even if an older one is still alive.
    CounterScreen(WexUI::SettingsChangeHandler<Model> handler, std::shared_ptr<WexUI::SettingsScreenValues>)
        : handler_(std::move(handler)) {
        latest = this;
    }
    ~CounterScreen() override {
        // The check matters when a replacement is built before the old screen is destroyed: the
        // old destructor must not clear a pointer that already names the new screen.
        if (latest == this) latest = nullptr;
    }
    // Copies the model before altering it, then calls the handler synchronously with both states.
    // On a new screen change(3) reports 0 to 3; a second call change(5) on the same screen would
    // report 3 to 5.
    void change(int value) {
        const Model before = model_;
        model_.value = value;
        handler_(before, model_);
    }
    // The screen has no content of its own, so a fixed hint gives the layout a size to work with.
    QSize sizeHint() const override { return {570, 300}; }
    // Non-owning pointer to the newest living screen, or null. The pane creates its screens
    // itself, so this is how a test gets hold of one; read it again after anything that may have
    // replaced the screen.
    static inline CounterScreen* latest = nullptr;

private:
    WexUI::SettingsChangeHandler<Model> handler_;
    Model model_;
};

// Uses the real controller's hosting and reporting with CounterScreen as its screen, and only
// replaces what happens on a change.
class CounterPane : public Wexlo::ModelBasedSettingsController<CounterScreen> {
public:
    using ModelBasedSettingsController::ModelBasedSettingsController;
    // Records the change instead of applying it, so the length of the list shows how often a
    // change was reported and each pair shows which states were passed.
    void settingsDidChange(const Model& before, const Model& after) override { changes.emplace_back(before.value, after.value); }
    std::vector<std::pair<int, int>> changes;
};

// Shows the pane alone in the window.
CounterPane* showInWindow(CounterPane* pane, QWidget& window, const SettingsTestEnvironment& test) {
    // Constructing the layout on the window installs it, and addWidget makes the window the pane's
    // parent. The window therefore deletes the pane, and the returned pointer must not outlive it
    // or be deleted by the caller. Settling after show lets the work queued by the appearance
    // finish before the test looks at the pane.
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(pane);
    window.show();
    test.settle();
    return pane;
}

TEST(ModelBasedSettingsController, EachChangeIsReportedOnceAndAFreshShowStartsFromAFreshModel) {
    // The environment is declared before the window so that it is destroyed after it, and with it
    // after the pane that uses its values.
    SettingsTestEnvironment test;
    QWidget window;
    auto* pane = showInWindow(new CounterPane(Wexlo::SettingsPaneFactory::baseOptions(*test.environment), test.environment->screenValues), window, test);
    auto* first = CounterScreen::latest;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    first->change(3);
    // Comparing the whole list, not just its last entry, is what catches a change reported twice.
    EXPECT_EQ(pane->changes, (std::vector<std::pair<int, int>>{{0, 3}}));

    pane->hide();
    test.settle();
    // Hiding drops the hosted screen instead of keeping it for the next show. From here on `first`
    // may dangle, so the test goes back to CounterScreen::latest.
    EXPECT_EQ(pane->hostingController(), nullptr);
    pane->show();
    test.settle();
    ASSERT_NE(CounterScreen::latest, nullptr);
    CounterScreen::latest->change(5);
    // The second pair starts at 0. Had the old screen or its model been kept, it would read 3 to
    // 5; had the first change been replayed, there would be a third entry.
    EXPECT_EQ(pane->changes, (std::vector<std::pair<int, int>>{{0, 3}, {0, 5}}));
}

TEST(ModelBasedSettingsController, AScreenShownUnderTheOverlayIsHidden) {
    SettingsTestEnvironment test;
    // Set before the pane is created, so that its first appearance already finds the helper off.
    test.helperEnabled = false;
    QWidget window;
    auto* pane = showInWindow(new CounterPane(Wexlo::SettingsPaneFactory::baseOptions(*test.environment), test.environment->screenValues), window, test);
    ASSERT_TRUE(pane->hasInstalledOverlayView());
    // The overlay does not stop the screen from being made: it exists beneath the overlay and is
    // merely hidden, hence the separate checks for existence and visibility.
    ASSERT_NE(pane->hostingController(), nullptr);
    EXPECT_FALSE(pane->hostingController()->isVisible());
    EXPECT_TRUE(pane->overlayView().isVisible());
}

TEST(GeneralSettingsController, AppliesTheFieldsThatChangedInOrder) {
    using Model = WexUI::GeneralSettingsModel;
    // One change of the model and the calls it should cause. Each list holds the values passed to
    // one setter; an empty list means that setter must not be called at all.
    struct Case {
        Model before;
        Model after;
        std::vector<bool> checks;
        std::vector<bool> downloads;
        std::vector<bool> helper;
    };
    // The three flags of a model are, in order, helper, automatic check and automatic download. In
    // the first row the helper stays true, the check goes from true to false and the download from
    // false to true, giving {false}, {true} and no helper call. The last row has equal models and
    // must cause no call.
    const Case cases[] = {
        {{true, true, false}, {true, false, true}, {false}, {true}, {}},
        {{true, true, false}, {false, true, false}, {}, {}, {false}},
        {{false, false, false}, {true, true, false}, {true}, {}, {true}},
        {{true, true, true}, {true, true, true}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // The recorded calls live in the environment, so each case needs a new one to start with
        // empty lists.
        SettingsTestEnvironment test;
        Wexlo::GeneralSettingsController pane(
            Wexlo::SettingsPaneFactory::baseOptions(*test.environment),
            {.screenValues = test.environment->screenValues,
             .setAutomaticallyCheckForUpdates = test.environment->setAutomaticallyCheckForUpdates,
             .setAutomaticallyDownloadsUpdates = test.environment->setAutomaticallyDownloadsUpdates});
        // Called directly, with no window or screen shown, so the calls recorded can come only
        // from comparing the two models.
        pane.settingsDidChange(c.before, c.after);
        EXPECT_EQ(test.checkUpdates, c.checks);
        EXPECT_EQ(test.downloadUpdates, c.downloads);
        // Reduces each recorded helper call to its requested state, the only part the cases
        // compare.
        std::vector<bool> helper;
        for (const auto& call : test.switchCalls) helper.push_back(call.enabled);
        EXPECT_EQ(helper, c.helper);
    }
}

TEST(GeneralSettingsController, ItsSwitchesReachThePaneAndTheHelperOverlayNeverCoversIt) {
    SettingsTestEnvironment test;
    // The helper's actual state and the stored switch value are set apart on purpose: the helper
    // is off while the store says it is enabled. The switch below is expected to show the stored
    // value.
    test.helperEnabled = false;
    test.screenValues->values = {{"isHelperAppEnabled", true}, {"isAutomaticallyCheckForUpdatesEnabled", true}};
    std::unique_ptr<Wexlo::PreferencesWindowController> window(Wexlo::PreferencesWindowController::instantiate(test.environment));
    window->showWindow(nullptr);
    test.advance(500ms);
    // General is the first tab, so its controller is at index 0. The cast also proves that this
    // tab has the expected kind of pane.
    auto* pane = qobject_cast<Wexlo::GeneralSettingsController*>(window->tabController()->tabItems()[0].viewController);
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->hasInstalledOverlayView());
    auto* screen = window->findChild<WexUI::GeneralSettingsScreen*>(QStringLiteral("generalSettingsScreen"));
    ASSERT_NE(screen, nullptr);
    auto* helperSwitch = WexTesting::find<QQuickItem>(screen->rootObject(), QStringLiteral("isHelperAppEnabled"));
    ASSERT_NE(helperSwitch, nullptr);
    EXPECT_TRUE(helperSwitch->property("checked").toBool());
    // Rows are addressed by position: 0 is the helper, 1 the automatic check and 2 the automatic
    // download. Reordering the rows changes what these calls do.
    screen->setRowValue(0, false);
    ASSERT_EQ(test.switchCalls.size(), 1U);
    EXPECT_FALSE(test.switchCalls[0].enabled);
    screen->setRowValue(2, true);
    // Only the download differs between the models of this second change, so only its setter is
    // called. The value is also written to the store, as the next check shows.
    EXPECT_EQ(test.downloadUpdates, std::vector<bool>{true});
    EXPECT_TRUE(test.screenValues->values["isAutomaticallyDownloadUpdatesEnabled"]);
    // Still one call: the earlier helper change is already part of the second change's "before"
    // state and is not applied again.
    EXPECT_EQ(test.switchCalls.size(), 1U);

    // Another pane of the same window is covered.
    window->tabController()->selectWexloPreferencesTab(QStringLiteral("audio"));
    test.advance(500ms);
    // The index follows the tab order, with audio fifth. This pane shares the window and the
    // switched-off helper with General, so the overlay's absence there is a property of General
    // and not of the setup.
    auto* audio = qobject_cast<Wexlo::SettingsBaseController*>(window->tabController()->tabItems()[4].viewController);
    EXPECT_TRUE(audio->hasInstalledOverlayView());
}

// General → Security's switch stores the scripting preference itself (the
// helper follows the store); a build whose updates come from the package
// manager shows no automatic-update switches, and the pane's model keeps
// their stored values.
TEST(GeneralSettingsController, TheSecuritySwitchStoresScriptingAndAPackageInstallHidesTheUpdateSwitches) {
    for (const bool offersUpdates : {true, false}) {
        SCOPED_TRACE(offersUpdates);
        SettingsTestEnvironment test;
        // Must precede instantiate, since the window receives the environment there and the rows
        // depend on this flag.
        test.environment->offersAutomaticUpdates = offersUpdates;
        test.screenValues->values = {{"isHelperAppEnabled", true}, {"isAutomaticallyCheckForUpdatesEnabled", true}};
        std::unique_ptr<Wexlo::PreferencesWindowController> window(Wexlo::PreferencesWindowController::instantiate(test.environment));
        window->showWindow(nullptr);
        test.settle();
        auto* screen = window->findChild<WexUI::GeneralSettingsScreen*>(QStringLiteral("generalSettingsScreen"));
        ASSERT_NE(screen, nullptr);
        std::vector<std::string> keys;
        for (const auto& row : screen->rowValues()) keys.push_back(row.key);
        // The order is checked as well as the contents, because setRowValue works by position.
        // Scripting comes last in both lists.
        const std::vector<std::string> expected =
            offersUpdates ? std::vector<std::string>{"isHelperAppEnabled", "isAutomaticallyCheckForUpdatesEnabled",
                                                     "isAutomaticallyDownloadUpdatesEnabled", "scriptingEnabled"}
                          : std::vector<std::string>{"isHelperAppEnabled", "scriptingEnabled"};
        EXPECT_EQ(keys, expected);
        // A withheld switch has no item in the scene at all; it is not just made invisible.
        EXPECT_EQ(WexTesting::find<QQuickItem>(screen->rootObject(), QStringLiteral("isAutomaticallyCheckForUpdatesEnabled")) != nullptr,
                  offersUpdates);
        auto* scripting = WexTesting::find<QQuickItem>(screen->rootObject(), QStringLiteral("scriptingEnabled"));
        ASSERT_NE(scripting, nullptr);
        EXPECT_EQ(scripting->property("text").toString(), QStringLiteral("Allow wexlo-script and other programs to control Wexlo"));
        // The line under it says what the switch lets in.
        auto* detail = WexTesting::find<QQuickItem>(screen->rootObject(), QStringLiteral("scriptingEnabledDetail"));
        ASSERT_NE(detail, nullptr);
        EXPECT_TRUE(detail->isVisible());
        EXPECT_EQ(detail->property("text").toString(),
                  QStringLiteral("Any program you run can then reach Wexlo over the session bus, read your devices and run its commands."));
        EXPECT_FALSE(scripting->property("checked").toBool()) << "off by default";

        // The last index picks scripting in both variants: 3 when the update switches are offered,
        // 1 when they are not.
        screen->setRowValue(static_cast<int>(keys.size()) - 1, true);
        EXPECT_TRUE(test.screenValues->values["scriptingEnabled"]);
        EXPECT_TRUE(test.switchCalls.empty()) << "the helper switch is not asked";
        EXPECT_TRUE(test.checkUpdates.empty() && test.downloadUpdates.empty()) << "no update setting changes";
        // In the second pass no row shows this value, yet the model still holds the true that was
        // stored at the start. Were it lost, the change just made would also carry a false for the
        // update check.
        EXPECT_TRUE(screen->model().isAutomaticallyCheckForUpdatesEnabled) << "the stored value stays in the model";
    }
}

TEST(ProximitySettingsController, EachEventHasItsSwitchAndTheKeysSayWhyTheyStayWithTheDesktop) {
    using WexCore::ActionHUDTriggerEvent;
    SettingsTestEnvironment test;
    test.screenValues->values = {{WexFoundation::SettingsKey::hideNativeVolumeHUD.rawValue, true}};
    // The store lists the events that are off, so a switch is ticked when its event is missing
    // from this set. Volume and brightness are both off here to bring up the note about the keys.
    test.screenValues->disabledEvents = {ActionHUDTriggerEvent::volume, ActionHUDTriggerEvent::brightness,
                                         ActionHUDTriggerEvent::bluetoothConnected};
    std::unique_ptr<Wexlo::PreferencesWindowController> window(Wexlo::PreferencesWindowController::instantiate(test.environment));
    window->showWindow(nullptr);
    test.settle();
    window->tabController()->selectWexloPreferencesTab(QStringLiteral("proximity"));
    test.settle();
    auto* screen = window->findChild<WexUI::ActionHUDSettingsScreen*>(QStringLiteral("actionHUDSettingsScreen"));
    ASSERT_NE(screen, nullptr);
    // Finds the switch by name on every call instead of keeping a pointer, so later checks look at
    // whatever item the scene holds at that moment.
    const auto row = [&](ActionHUDTriggerEvent event) {
        return WexTesting::find<QQuickItem>(screen->rootObject(),
                                            QString::fromStdString(WexUI::ActionHUDSettingsScreen::rowName(event)));
    };
    // Walks the full list of events, so an event added later without a switch of its own fails
    // here.
    for (const auto event : WexCore::ActionHUDTriggerEvents::allCases()) {
        SCOPED_TRACE(WexCore::ActionHUDTriggerEvents::description(event));
        auto* toggle = row(event);
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->property("text").toString().toStdString(),
                  WexCore::ActionHUDTriggerEvents::localizedShortDescription(event));
        // Volume is in the disabled set and must be unticked; nowPlaying is not in it and must be
        // ticked.
        EXPECT_EQ(toggle->property("checked").toBool(), !test.screenValues->disabledEvents.contains(event));
    }
    EXPECT_EQ(WexTesting::find<QQuickItem>(screen->rootObject(), QStringLiteral("isCameraHousingActionHUDEnabled")), nullptr);

    // Hiding the display with neither key event on takes no key: the pane says so.
    const auto note = [&] {
        // A missing label and a hidden one both give an empty string, so the checks below need to
        // tell only "note shown" from "no note".
        auto* label = WexTesting::find<QQuickItem>(screen->rootObject(), QStringLiteral("isHideNativeVolumeHUDEnabledDetail"));
        return label && label->isVisible() ? label->property("text").toString().toStdString() : std::string();
    };
    // Hiding the native display is stored as on while volume and brightness are both off, which is
    // the combination the note is for.
    EXPECT_EQ(note(), WexUI::WexUIStrings::actionHUDKeysNeedAnEvent());

    // A click ticks an event: it leaves the stored list, the others stay.
    WexTesting::click(row(ActionHUDTriggerEvent::bluetoothConnected));
    // The click reaches the store through the event loop, so the test waits for the result before
    // comparing the whole set.
    ASSERT_TRUE(WexTesting::waitFor([&] { return !test.screenValues->disabledEvents.contains(ActionHUDTriggerEvent::bluetoothConnected); }));
    EXPECT_EQ(test.screenValues->disabledEvents,
              (std::set<ActionHUDTriggerEvent>{ActionHUDTriggerEvent::volume, ActionHUDTriggerEvent::brightness}));
    WexTesting::click(row(ActionHUDTriggerEvent::volume));
    // One of the two key events is enough: brightness is still off when the note goes away.
    ASSERT_TRUE(WexTesting::waitFor([&] { return note().empty(); })) << "the volume keys are taken now";
    EXPECT_EQ(test.screenValues->disabledEvents, std::set<ActionHUDTriggerEvent>{ActionHUDTriggerEvent::brightness});

    // A list stored elsewhere reaches the switches.
    test.screenValues->setActionHUDEventEnabled(ActionHUDTriggerEvent::nowPlaying, false);
    // The change above was made on the store and not through the screen, so the switch follows
    // only once the notification has been handled. Settling inside the condition gives it that
    // chance on each try.
    ASSERT_TRUE(WexTesting::waitFor([&] {
        test.settle();
        return !row(ActionHUDTriggerEvent::nowPlaying)->property("checked").toBool();
    }));
}

// The settings window shown on the Widgets pane.
std::unique_ptr<Wexlo::PreferencesWindowController> windowOnWidgets(SettingsTestEnvironment& test) {
    // The tab is selected before the window is shown, so Widgets is the pane the user sees first.
    // The returned window uses the environment passed in, which must outlive it.
    std::unique_ptr<Wexlo::PreferencesWindowController> window(Wexlo::PreferencesWindowController::instantiate(test.environment));
    window->tabController()->selectWexloPreferencesTab(QStringLiteral("widgets"));
    window->showWindow(nullptr);
    test.settle();
    return window;
}

TEST(WidgetSettingsController, WithoutTheHelperEachPressShowsOneAlert) {
    SettingsTestEnvironment test;
    const auto window = windowOnWidgets(test);
    // Showing the pane activates the display manager exactly once.
    EXPECT_EQ(test.displayManagerActivations, 1);
    auto* screen = window->findChild<WexUI::WidgetSettingsScreen*>(QStringLiteral("widgetSettingsScreen"));
    ASSERT_NE(screen, nullptr);
    auto* reset = WexTesting::find<QQuickItem>(screen->rootObject(), QStringLiteral("resetWidgets"));
    ASSERT_NE(reset, nullptr);
    // Actions are addressed by position, like rows. Both are run without settling in between, so
    // the second press comes before the first one's alert has been dealt with.
    screen->runAction(0);
    screen->runAction(1);
    test.settle();
    const auto alerts = test.alerts->presented();
    // Two presses give two alerts with the same text: they are neither merged nor repeated.
    ASSERT_EQ(alerts.size(), 2U);
    for (const auto& alert : alerts) EXPECT_EQ(alert.messageText, "Failed to communicate with Desktop Widgets service");
}

// The host's widgets, which arrive after the pane is shown, grow the screen:
// the buttons below them stay in sight, and each choice's mark sits beside
// its title.
TEST(WidgetSettingsController, ChoicesArrivingAfterTheFirstShowLeaveTheButtonsInSight) {
    SettingsTestEnvironment test;
    const auto window = windowOnWidgets(test);
    auto* screen = window->findChild<WexUI::WidgetSettingsScreen*>(QStringLiteral("widgetSettingsScreen"));
    ASSERT_NE(screen, nullptr);
    // Each pair is an identifier and its title. The resulting items are named by position, so Now
    // Playing becomes choice.1, the lower of the two.
    screen->showWidgets({{"batteries", "Batteries (small)"}, {"nowPlaying", "Now Playing (small)"}});
    // Gives an item's rectangle in scene coordinates, which makes items with different parents
    // comparable with each other and with the screen's height. A missing or invisible item gives a
    // null rectangle.
    const auto bounds = [&](const char* name) {
        auto* item = WexTesting::find<QQuickItem>(screen->rootObject(), QString::fromLatin1(name));
        return item && item->isVisible() ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    // Holds when the last choice ends above the first button, the last button ends within the
    // screen, and the whole screen lies inside the window. The isNull checks are needed because a
    // null rectangle has its bottom at 0 and would pass the comparisons although nothing is shown.
    const auto laidOut = [&] {
        const QRect inWindow(screen->mapTo(window.get(), QPoint(0, 0)), screen->size());
        return !bounds("choice.1").isNull() && bounds("choice.1").bottom() <= bounds("showWidgetConfiguration").top() &&
               !bounds("resetWidgets").isNull() && bounds("resetWidgets").bottom() <= screen->height() &&
               window->rect().contains(inWindow);
    };
    // The growth takes several rounds of events and layout, so the condition is tried repeatedly;
    // the message reports the final positions if it never holds.
    EXPECT_TRUE(WexTesting::waitFor([&] {
        test.settle();
        // A drawn frame lays the QML out as the user sees it.
        screen->grabFramebuffer();
        return laidOut();
    })) << "the screen is " << screen->height() << " high, the choices end at " << bounds("choice.1").bottom()
        << ", the buttons run from " << bounds("showWidgetConfiguration").top() << " to " << bounds("resetWidgets").bottom();
    for (const char* name : {"choice.0", "choice.1"}) {
        SCOPED_TRACE(name);
        auto* choice = WexTesting::find<QQuickItem>(screen->rootObject(), QString::fromLatin1(name));
        auto* mark = choice->property("indicator").value<QQuickItem*>();
        auto* title = choice->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(mark && title);
        // The title's text starts at the item's x plus its left padding, and the mark must end at
        // or before that point. With both items at x 0, for example, a mark 20 wide needs a
        // padding of at least 20.
        EXPECT_LE(mark->x() + mark->width(), title->x() + title->property("leftPadding").toReal());
    }
}

// On a screen too short for the whole Action HUD form, the form scrolls: its
// last switch can be brought into sight with the mouse wheel.
TEST(ProximitySettingsController, AFormTallerThanTheWindowScrollsToItsLastSwitch) {
    using WexCore::ActionHUDTriggerEvent;
    SettingsTestEnvironment test;
    // The short display has to be set before the window is created, so that the window is limited
    // to its 480 pixels of height from the start.
    test.visibleFrame = QRect(0, 0, 1366, 480);
    std::unique_ptr<Wexlo::PreferencesWindowController> window(Wexlo::PreferencesWindowController::instantiate(test.environment));
    window->tabController()->selectWexloPreferencesTab(QStringLiteral("proximity"));
    window->showWindow(nullptr);
    test.settle();
    auto* screen = window->findChild<WexUI::ActionHUDSettingsScreen*>(QStringLiteral("actionHUDSettingsScreen"));
    ASSERT_NE(screen, nullptr);
    // Brightness stands for the end of the form. Its position is in scene coordinates, so it moves
    // as the form scrolls.
    const auto lastRow = [&] {
        auto* last = WexTesting::find<QQuickItem>(
            screen->rootObject(), QString::fromStdString(WexUI::ActionHUDSettingsScreen::rowName(ActionHUDTriggerEvent::brightness)));
        return last ? last->mapRectToScene(QRectF(0, 0, last->width(), last->height())) : QRectF();
    };
    screen->grabFramebuffer();
    // Guards the test's own premise: if the form fitted, the scrolling below would prove nothing.
    ASSERT_GT(lastRow().bottom(), screen->height()) << "the form fits: nothing to scroll";
    // A touchpad's scroll, as the desktop delivers it: pixels at a time.
    const QPointF middle(screen->width() / 2.0, screen->height() / 2.0);
    // Sends one wheel event to the middle of the screen, with the same amount as pixel and angle
    // delta. sendEvent delivers it before returning, so the event can live on the stack.
    const auto scroll = [&](Qt::ScrollPhase phase, int pixels) {
        QWheelEvent wheel(middle, screen->mapToGlobal(middle), QPoint(0, pixels), QPoint(0, pixels), Qt::NoButton,
                          Qt::NoModifier, phase, false);
        QCoreApplication::sendEvent(screen, &wheel);
    };
    // A touchpad gesture is a sequence: a begin phase without movement, updates that carry the
    // distance, and an end phase.
    scroll(Qt::ScrollBegin, 0);
    // Each try scrolls 40 pixels further down, since a negative delta moves the content up, then
    // redraws so that the position read is current. It stops once both edges of the row are in
    // view; a row cut off at the top or bottom does not count.
    ASSERT_TRUE(WexTesting::waitFor([&] {
        scroll(Qt::ScrollUpdate, -40);
        test.settle();
        screen->grabFramebuffer();
        return lastRow().top() >= 0 && lastRow().bottom() <= screen->height();
    })) << "the last switch stays at " << lastRow().top() << " of a screen " << screen->height() << " high";
    scroll(Qt::ScrollEnd, 0);
}

} // namespace
