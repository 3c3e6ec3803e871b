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

constexpr std::array kDeadAnswers = {"not offered", "not available", "has none of its own"};

std::optional<std::string> deadAnswerIn(const std::string& text) {
    for (const auto* answer : kDeadAnswers) {
        if (text.find(answer) != std::string::npos) return answer;
    }
    return std::nullopt;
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

// The home's files and folders, but for logs, which every process writes on its own.
std::map<std::string, std::string> homeFiles(const fs::path& home) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(home, error); !error && entry != fs::recursive_directory_iterator();
         entry.increment(error)) {
        const auto relative = entry->path().lexically_relative(home).string();
        // An atomic write's file in between comes and goes with it.
        if (relative.find("log") != std::string::npos || entry->path().filename().string().ends_with(".tmp")) continue;
        std::error_code ignored;
        const auto written = entry->last_write_time(ignored).time_since_epoch().count();
        const auto size = entry->is_regular_file(ignored) ? entry->file_size(ignored) : 0;
        files[relative] = std::to_string(size) + "@" + std::to_string(written);
    }
    return files;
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
        now.files = homeFiles(helper_->folder.path() / "home");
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
        steady([&] {
            std::vector<std::string> now;
            for (const auto& control : controls(shownPane)) now.push_back(control->objectName().toStdString() + stateOf(control));
            return now;
        }, 400ms);
    }

    // Waits until nothing changes for a moment: what the last click set off
    // in the helper or the widget host has landed, and is not taken for what
    // the next click does.
    void quiet() {
        steady([&] { return observe(); }, 150ms);
    }

    // Waits (at most 5 s) until what `read` gives stays the same for `still`.
    template <class Read>
    static void steady(const Read& read, std::chrono::milliseconds still) {
        auto last = read();
        auto since = std::chrono::steady_clock::now();
        WexTesting::waitFor([&] {
            auto now = read();
            if (now != last) {
                last = std::move(now);
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since > still;
        }, 5s);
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
            if (const auto dead = deadAnswerIn(alert.messageText + " " + alert.informativeText)) {
                ADD_FAILURE() << "its alert says \"" << *dead << "\": " << alert.messageText << " " << alert.informativeText;
            }
        }
        const auto after = observe();
        for (const auto& [item, state] : after.items) {
            const auto dead = deadAnswerIn(state);
            const auto earlier = before.items.find(item);
            if (dead && (earlier == before.items.end() || !deadAnswerIn(earlier->second))) {
                ADD_FAILURE() << item << " says \"" << *dead << "\": " << state;
            }
        }
        const auto log = helper_->output().substr(logBefore);
        if (const auto dead = deadAnswerIn(log)) ADD_FAILURE() << "the helper says \"" << *dead << "\":\n" << log;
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

} // namespace

