// Every button of the settings window, tab by tab, clicked against the real
// WexloHelper (PanesOverTheHelper: a private bus, the helper without a
// display, a headset in its registry). The tabs and buttons are read from
// the window itself (its toolbar's tabs; each visible, objectName'd button,
// check box, switch or radio button of the shown pane), so a new one is
// swept without a change here. A click passes when it shows something: a
// window or dialog appears (closed again at once, modal ones included), an
// alert is shown (answered as a user closing it, so nothing is removed or
// uninstalled), the window changes what it shows, a link or file is opened,
// or a setting or file of the home changes. It fails when it crashes the
// helper, shows or logs "not offered", "not available" or "has none of its
// own", or does nothing a user could see (only a log line). A button the
// sweep could not reach fails too, unless the table below says why.

#include "Wexlo/App/tests/PanesOverTheHelper.hpp"
#include "Wexlo/App/tests/SweepChecks.hpp"
#include "Wexlo/Uninstall/RemoveShellAppUninstallTask.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace {

// A button the sweep does not click, and why.
struct NotSwept {
    std::string button; // "<tab>/<objectName>"
    std::string reason;
};

const std::vector<NotSwept>& notSwept() {
    static const std::vector<NotSwept> table = {
        // Off, the master switch stops the helper the sweep runs against; its
        // alerts and writes are the master switch's own tests'.
        {"general/isHelperAppEnabled", "switches off the helper the sweep runs against"},
    };
    return table;
}

bool listed(const std::string& button) {
    const auto& table = notSwept();
    return std::any_of(table.begin(), table.end(), [&](const auto& row) { return row.button == button; });
}

// Shown: a visible widget, or a visible item of a visible Qt Quick widget
// (whose own window is an offscreen one, never shown).
bool shown(QObject* object, const QWidget* host) {
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->isVisible();
    if (auto* item = qobject_cast<QQuickItem*>(object)) return item->isVisible() && host && host->isVisible();
    return false;
}

bool enabled(QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->isEnabled();
    if (auto* item = qobject_cast<QQuickItem*>(object)) return item->isEnabled();
    return false;
}

// Buttons, check boxes and switches, as widgets or Qt Quick controls.
bool clickable(QObject* object) {
    return qobject_cast<QAbstractButton*>(object) || (qobject_cast<QQuickItem*>(object) && object->inherits("QQuickAbstractButton"));
}

// Visits `object` and everything below it (QObject children, Qt Quick child
// items and the content of Qt Quick widgets), each with whether it is shown.
template <class Visit>
void walk(QObject* object, const Visit& visit, const QWidget* host = nullptr) {
    visit(object, shown(object, host));
    if (auto* quick = qobject_cast<QQuickWidget*>(object); quick && quick->rootObject()) walk(quick->rootObject(), visit, quick);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item) {
        for (auto* child : item->childItems()) walk(child, visit, host);
    }
    for (auto* child : object->children()) {
        if (item && qobject_cast<QQuickItem*>(child)) continue;
        walk(child, visit, host);
    }
}

// The shown, objectName'd controls below root, in the window's order.
std::vector<QPointer<QObject>> controls(QObject* root) {
    std::vector<QPointer<QObject>> found;
    walk(root, [&](QObject* object, bool isShown) {
        const auto name = object->objectName();
        if (isShown && !name.isEmpty() && !name.startsWith(QStringLiteral("qt_")) && clickable(object)) found.emplace_back(object);
    });
    return found;
}

void clickControl(QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) return WexTesting::click(widget);
    WexTesting::click(qobject_cast<QQuickItem*>(object));
}

// What a user could see change after a click, and what stays: the window's
// named items and their texts and states, the windows shown, the alerts,
// the links and files opened, and the home's files.
struct Observation {
    std::map<std::string, std::string> items;
    std::set<std::string> windows;
    std::size_t alerts = 0;
    std::vector<std::string> workspace;
    std::map<std::string, std::string> files;
    friend bool operator==(const Observation&, const Observation&) = default;
};

std::string stateOf(QObject* object) {
    std::string state = object->metaObject()->className();
    for (const char* property : {"checked", "text", "enabled", "toolTip", "title", "currentIndex", "value"}) {
        const auto value = object->property(property);
        if (value.isValid()) state += std::string(" ") + property + "=" + value.toString().toStdString();
    }
    return state;
}

// Closes every window that appears while it lives (modal dialogs and menus
// included, whose loops run inside the click), and remembers each.
class WindowCloser {
public:
    WindowCloser() {
        for (auto* widget : QApplication::topLevelWidgets()) before_.insert(widget);
        for (auto* window : QGuiApplication::topLevelWindows()) before_.insert(window);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { closeNew(); });
        timer_.start();
    }
    ~WindowCloser() { closeNew(); }

    void closeNew() {
        for (auto* widget : QApplication::topLevelWidgets()) {
            // A tooltip is the pointer's, not the click's.
            if (before_.contains(widget) || !widget->isVisible() || widget->inherits("QTipLabel")) continue;
            before_.insert(widget);
            opened.push_back(std::string(widget->metaObject()->className()) + " '" + widget->objectName().toStdString() + "'");
            if (auto* dialog = qobject_cast<QDialog*>(widget)) {
                dialog->reject();
            } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
                // A menu is answered with its first entry, as a user picks one.
                const auto actions = menu->actions();
                const auto first = std::find_if(actions.begin(), actions.end(),
                                                [](QAction* action) { return action->isEnabled() && !action->isSeparator() && !action->menu(); });
                menu->close();
                if (first != actions.end()) (*first)->trigger();
            } else {
                widget->close();
            }
        }
        for (auto* window : QGuiApplication::topLevelWindows()) {
            if (before_.contains(window) || !window->isVisible() || window->inherits("QWidgetWindow")) continue;
            before_.insert(window);
            opened.push_back(std::string(window->metaObject()->className()) + " '" + window->objectName().toStdString() + "'");
            window->close();
        }
    }

    std::vector<std::string> opened;

private:
    std::set<QObject*> before_;
    QTimer timer_;
};

class SettingsWindowButtons : public PanesOverTheHelper {
protected:
    void SetUp() override {
        PanesOverTheHelper::SetUp();
        // Every alert closed by the user: a removal or an uninstall is asked, never done.
        alerts->response = platform::ui::abortResponse;
    }

    Observation observe() const {
        Observation now;
        walk(window, [&](QObject* object, bool isShown) {
            if (isShown && !object->objectName().isEmpty()) now.items[object->objectName().toStdString()] += stateOf(object) + ";";
        });
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && !widget->inherits("QTipLabel")) now.windows.insert(widget->objectName().toStdString());
        }
        now.alerts = alerts->shown.size();
        now.workspace = workspace->openedURLs();
        for (const auto& list : {workspace->revealedFiles(), workspace->launched()}) {
            now.workspace.insert(now.workspace.end(), list.begin(), list.end());
        }
        now.files = SweepChecks::homeFiles(helper_->folder.path() / "home");
        return now;
    }

    QToolBar* toolbar() const { return window->findChild<QToolBar*>(QStringLiteral("preferencesToolbar")); }

    QWidget* pane(QAction* tab) const { return window->findChild<QWidget*>(tab->objectName() + QStringLiteral("Pane")); }

    // The tab's toolbar button clicked, as a user chooses a tab; whether its pane shows.
    bool chooseTab(QAction* tab) {
        auto* button = toolbar()->widgetForAction(tab);
        if (!button) return false;
        WexTesting::click(button);
        return WexTesting::waitFor([&] { return pane(tab) && pane(tab)->isVisible(); });
    }

    // Waits until the pane's controls stay as they are for a moment: rows
    // and states that come from the helper have arrived.
    void settle(QWidget* shownPane) {
        SweepChecks::steady([&] {
            std::vector<std::string> now;
            for (const auto& control : controls(shownPane)) now.push_back(control->objectName().toStdString() + stateOf(control));
            return now;
        }, 400ms);
    }

    // Waits until nothing changes for a moment: what the last click set off
    // in the helper or the widget host has landed, and is not taken for what
    // the next click does.
    void quiet() {
        SweepChecks::steady([&] { return observe(); }, 150ms);
    }

    // One click and what it showed; a failure names the button.
    void sweep(QObject* root, QObject* control, const std::string& button) {
        SCOPED_TRACE(button);
        const auto before = observe();
        const auto alertsBefore = alerts->shown.size();
        const auto logBefore = helper_->output().size();
        const bool checkedBefore = control->property("checked").toBool();
        const bool isSwitch = control->inherits("QQuickSwitch");
        const auto name = control->objectName();
        WindowCloser closer;
        clickControl(control);
        const bool showed = WexTesting::waitFor([&] { return !closer.opened.empty() || observe() != before; }, 10s);
        closer.closeNew();
        EXPECT_TRUE(showed) << "the click showed nothing and stored nothing\n" << helper_->output().substr(logBefore);
        for (std::size_t index = alertsBefore; index < alerts->shown.size(); ++index) {
            const auto& alert = alerts->shown[index];
            if (const auto dead = SweepChecks::deadAnswerIn(alert.messageText + " " + alert.informativeText)) {
                ADD_FAILURE() << "its alert says \"" << *dead << "\": " << alert.messageText << " " << alert.informativeText;
            }
        }
        const auto after = observe();
        for (const auto& [item, state] : after.items) {
            const auto dead = SweepChecks::deadAnswerIn(state);
            const auto earlier = before.items.find(item);
            if (dead && (earlier == before.items.end() || !SweepChecks::deadAnswerIn(earlier->second))) {
                ADD_FAILURE() << item << " says \"" << *dead << "\": " << state;
            }
        }
        const auto log = helper_->output().substr(logBefore);
        if (const auto dead = SweepChecks::deadAnswerIn(log)) ADD_FAILURE() << "the helper says \"" << *dead << "\":\n" << log;
        EXPECT_TRUE(helper_->serves(0ms)) << "the helper ended\n" << helper_->output();
        // A switch goes back as it was (found afresh: its pane may have made
        // it anew), so that later panes meet the settings the suite began with.
        if (!isSwitch) return;
        const auto again = [&]() -> QObject* {
            for (const auto& candidate : controls(root)) {
                if (candidate->objectName() == name) return candidate;
            }
            return nullptr;
        };
        if (auto* flipped = again(); flipped && flipped->property("checked").toBool() != checkedBefore) {
            clickControl(flipped);
            EXPECT_TRUE(WexTesting::waitFor([&] {
                auto* now = again();
                return now && now->property("checked").toBool() == checkedBefore;
            })) << "the switch does not go back";
        }
    }
};

// Every tab, every button it shows: each does what a user can see.
TEST_F(SettingsWindowButtons, EveryButtonOfEveryTabDoesSomethingAgainstTheRunningHelper) {
    // The helper's connection is up once the Advanced pane's buttons are enabled.
    selectTab("advanced");
    ASSERT_TRUE(WexTesting::waitFor([&] {
        auto* reload = WexTesting::find<QPushButton>(window, "reloadAssetCacheButton");
        return reload && reload->isEnabled();
    }, 30s)) << helper_->output();

    std::set<std::string> seen;
    std::set<std::string> reached;
    std::vector<QAction*> tabs;
    for (auto* action : toolbar()->actions()) {
        if (action->isVisible() && !action->objectName().isEmpty()) tabs.push_back(action);
    }
    ASSERT_GE(tabs.size(), 6u) << "the toolbar's tabs";
    for (auto* tab : tabs) {
        const auto tabName = tab->objectName().toStdString();
        ASSERT_TRUE(chooseTab(tab)) << tabName;
        settle(pane(tab));
        // One click at a time, read afresh after each (a click can add,
        // enable or take away controls); a radio button already chosen waits
        // until another one of its group is.
        const auto nextControl = [&](std::string& button) -> QObject* {
            QObject* next = nullptr;
            for (const auto& control : controls(pane(tab))) {
                const auto name = tabName + "/" + control->objectName().toStdString();
                seen.insert(name);
                if (next || reached.contains(name) || listed(name) || !enabled(control)) continue;
                if (control->inherits("QQuickRadioButton") && control->property("checked").toBool()) continue;
                next = control;
                button = name;
            }
            return next;
        };
        for (int clicks = 0; clicks < 64; ++clicks) {
            if (!pane(tab)->isVisible()) ASSERT_TRUE(chooseTab(tab)) << tabName;
            quiet();
            std::string button;
            auto* next = nextControl(button);
            // What the last click enables may come a moment later.
            if (!next) {
                settle(pane(tab));
                next = nextControl(button);
            }
            // A button the tab still owes may be enabled well after the pane
            // looked settled (a shortcut added through the helper is selected
            // once the helper has stored it, slower under load): wait for it
            // rather than end the tab.
            const auto owesButtons = [&] {
                return std::any_of(seen.begin(), seen.end(), [&](const std::string& name) {
                    return name.starts_with(tabName + "/") && !reached.contains(name) && !listed(name);
                });
            };
            if (!next && owesButtons()) {
                WexTesting::waitFor([&] { return (next = nextControl(button)) != nullptr; }, 10s);
            }
            if (!next) break;
            reached.insert(button);
            sweep(pane(tab), next, button);
        }
    }

    for (const auto& button : seen) {
        EXPECT_TRUE(reached.contains(button) || listed(button)) << button << ": the sweep never reached it (disabled throughout?)";
    }
    for (const auto& row : notSwept()) EXPECT_TRUE(seen.contains(row.button)) << row.button << " is no button of the window";
    EXPECT_GE(reached.size(), 20u);
}

// The uninstall window's steps, walked as a user does against the running
// helper: each kind's card chosen, Cancel, then the full uninstall run to its
// end. What it removes stays in the test home: its trash is the home's, the
// helper's registration is switched off by the suite (no login agent is
// touched), the preferences' confirmation is answered "Keep" and the
// program's own files are removed only by an install manifest, which the
// test's program has none of.
class UninstallWindowSteps : public SettingsWindowButtons {
protected:
    // The helper's autostart entry and the trash in the home too (both
    // follow the XDG folders, not WEXLO_HOME), before the runtime reads them.
    void SetUp() override {
        const fs::path home = helper_->folder.path() / "home";
        environment.set("XDG_CONFIG_HOME", (home / "xdg-config").string());
        environment.set("XDG_DATA_HOME", (home / "xdg-data").string());
        SettingsWindowButtons::SetUp();
    }

    WexTesting::ScopedEnvironment environment;

    QWidget* uninstallWindow() const {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("uninstallWindow") && widget->isVisible()) return widget;
        }
        return nullptr;
    }

    // The window, opened from the Advanced pane's button, once it shows its cards.
    QWidget* openUninstallWindow() {
        auto* button = advancedButton("uninstallButton");
        if (!button) return nullptr;
        WexTesting::click(button);
        QWidget* shownWindow = nullptr;
        WexTesting::waitFor([&] {
            shownWindow = uninstallWindow();
            return shownWindow && card(shownWindow, "basicUninstall");
        });
        return shownWindow;
    }

    static QQuickItem* card(QWidget* root, const std::string& kind) {
        QQuickItem* found = nullptr;
        walk(root, [&](QObject* object, bool isShown) {
            if (isShown && object->objectName() == QString::fromStdString("kindCard_" + kind)) found = qobject_cast<QQuickItem*>(object);
        });
        return found;
    }

    static QPushButton* button(QWidget* root, const char* name) {
        auto* found = root->findChild<QPushButton*>(QString::fromLatin1(name));
        return found && found->isVisible() ? found : nullptr;
    }

    static QString stepOf(QWidget* root) {
        auto* screen = root->findChild<QWidget*>(QStringLiteral("uninstallScreen"));
        return screen ? screen->property("stepID").toString() : QString();
    }

    bool sawAlert(const std::string& title) const {
        return std::any_of(alerts->shown.begin(), alerts->shown.end(), [&](const auto& alert) { return alert.messageText == title; });
    }
};

TEST_F(UninstallWindowSteps, EachStepsButtonsWorkOnTheMainQueueAndTheRunStaysInTheHome) {
    using Strings = WexFoundation::LocalizedStrings;
    const fs::path home = helper_->folder.path() / "home";
    const fs::path trash = home / "xdg-data" / "Trash" / "files";

    // Each kind's card chooses that kind, and Continue is offered for it.
    auto* shownWindow = openUninstallWindow();
    ASSERT_NE(shownWindow, nullptr) << helper_->output();
    EXPECT_EQ(stepOf(shownWindow), QStringLiteral("UninstallIntroStep"));
    for (const auto* kind : {"dataCleanup", "fullUninstall", "basicUninstall"}) {
        SCOPED_TRACE(kind);
        auto* chosen = card(shownWindow, kind);
        ASSERT_NE(chosen, nullptr);
        WexTesting::click(chosen);
        EXPECT_TRUE(WexTesting::waitFor([&] {
            auto* shownCard = card(shownWindow, kind);
            auto* next = button(shownWindow, "defaultButton");
            return shownCard && shownCard->property("selected").toBool() && next && next->isEnabled();
        })) << "the card is not chosen";
    }

    // Cancel closes the window; nothing is run, the settings window stays.
    auto* cancel = button(shownWindow, "secondaryButton");
    ASSERT_NE(cancel, nullptr);
    WexTesting::click(cancel);
    EXPECT_TRUE(WexTesting::waitFor([&] { return uninstallWindow() == nullptr; })) << "Cancel leaves the window open";
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(alerts->shown.empty());

    // The full uninstall, with the preferences' question left open while the
    // progress step shows.
    shownWindow = openUninstallWindow();
    ASSERT_NE(shownWindow, nullptr) << "the window does not open again";
    std::error_code error;
    const auto program = fs::read_symlink("/proc/self/exe", error);
    ASSERT_FALSE(error);
    ASSERT_FALSE(Wexlo::RemoveShellAppUninstallTask::installManifest(program))
        << "the test's program has an install manifest beside it: the run would remove its files";
    const fs::path cached = home / "cache" / "uninstall-marker";
    fs::create_directories(cached.parent_path());
    std::ofstream(cached) << "cached";
    std::vector<fs::path> preferences;
    for (const auto& entry : fs::directory_iterator(home / "config" / "Preferences", error)) preferences.push_back(entry.path());
    ASSERT_FALSE(preferences.empty()) << "no preferences in the home";

    WexTesting::click(card(shownWindow, "fullUninstall"));
    ASSERT_TRUE(WexTesting::waitFor([&] {
        auto* shownCard = card(shownWindow, "fullUninstall");
        return shownCard && shownCard->property("selected").toBool();
    }));
    alerts->holding = true;
    alerts->response = platform::ui::firstButtonResponse; // "Keep", and the farewell's only button
    auto* next = button(shownWindow, "defaultButton");
    ASSERT_TRUE(next && next->isEnabled());
    WexTesting::click(next);
    ASSERT_TRUE(WexTesting::waitFor([&] { return sawAlert(Strings::UNINSTALL_DELETE_PREFERENCES_CONFIRMATION_TITLE()); }))
        << "the preferences are not asked about\n" << helper_->output();
    // The settings window went; the uninstall window shows the progress
    // step, whose one button says "Uninstalling", disabled: clicked, it
    // neither leaves the step nor starts a second run.
    EXPECT_TRUE(WexTesting::waitFor([&] { return !window->isVisible(); })) << "the settings window stays open";
    ASSERT_TRUE(WexTesting::waitFor([&] { return stepOf(shownWindow) == QStringLiteral("UninstallProgressStep"); }));
    auto* progress = button(shownWindow, "defaultButton");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(WexTesting::waitFor([&] { return !progress->isEnabled(); }));
    EXPECT_EQ(progress->text().toStdString(), Strings::UNINSTALL_PROGRESS_TITLE());
    const auto shownControls = controls(shownWindow);
    for (const auto& control : shownControls) {
        EXPECT_FALSE(enabled(control)) << control->objectName().toStdString() << " can be clicked during the run";
        clickControl(control);
    }
    quiet();
    EXPECT_EQ(stepOf(shownWindow), QStringLiteral("UninstallProgressStep"));
    EXPECT_EQ(alerts->shown.size(), 1u) << "a click on the progress step started another run";

    alerts->answerHeld();
    ASSERT_TRUE(WexTesting::waitFor([&] { return sawAlert(Strings::UNINSTALL_FAREWELL_TITLE()); }))
        << "the run does not end\n" << helper_->output();
    const auto& farewell = alerts->shown.back();
    EXPECT_FALSE(SweepChecks::deadAnswerIn(farewell.informativeText)) << farewell.informativeText;
    // Its files: the caches went to the home's trash, the preferences were
    // kept, and the program is where it was.
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_TRUE(fs::exists(trash / "cache" / "uninstall-marker")) << "the caches are not in the home's trash";
    for (const auto& file : preferences) EXPECT_TRUE(fs::exists(file)) << file << " was deleted though the user kept it";
    EXPECT_TRUE(fs::exists(program));
    EXPECT_TRUE(helper_->serves(0ms)) << helper_->output();
}

} // namespace

