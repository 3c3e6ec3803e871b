/*
 * Builds the whole menu bar once, in the constructor, and wires the entries in three ways. Most
 * entries send a selector through the shared router, About runs the callback it was given, and
 * Quit, Minimize and Zoom act directly on the application's windows. The bar starts without a
 * parent and belongs to this object until attach() hands it to a window, which decides who deletes
 * it.
 */
#include "Wexlo/App/SettingsMainMenu.hpp"

#include "Wexlo/App/ActionRouter.hpp"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace Wexlo {

SettingsMainMenu::SettingsMainMenu(std::function<void()> showAbout, std::shared_ptr<ActionRouter> router)
    : menuBar_(new QMenuBar) {
    menuBar_->setObjectName("mainMenu");
    // Each connection holds its own copy of the router pointer, so the router lives at least as
    // long as the menu's entries. The selector is kept as a bare pointer, so pass string literals
    // only.
    const auto item = [router](QMenu* menu, const QString& title, const char* name, const char* selector) {
        auto* action = menu->addAction(title);
        action->setObjectName(name);
        QObject::connect(action, &QAction::triggered, menu, [router, selector] { router->sendAction(selector, QVariant()); });
        return action;
    };

    auto* app = menuBar_->addMenu(QObject::tr("Wexlo"));
    auto* about = app->addAction(QObject::tr("About Wexlo"));
    about->setObjectName("aboutItem");
    QObject::connect(about, &QAction::triggered, menuBar_.data(), [showAbout = std::move(showAbout)] { showAbout(); });
    checkForUpdates_ = item(app, QObject::tr("Check for Updates…"), "checkForUpdatesItem", "checkForUpdates:");
    app->addSeparator();
    auto* quit = app->addAction(QObject::tr("Quit Wexlo"));
    quit->setObjectName("quitItem");
    quit->setShortcut(QKeySequence::Quit);
    // Closes the windows instead of ending the event loop, so a window can still refuse its close
    // event and stay open.
    QObject::connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

    auto* help = menuBar_->addMenu(QObject::tr("Help"));
    item(help, QObject::tr("Wexlo Help"), "helpItem", "launchHelp:");
    item(help, QObject::tr("Support Articles"), "supportArticlesItem", "launchSupportArticles:");
    item(help, QObject::tr("Scripting Help"), "scriptingHelpItem", "launchScriptingHelp:");
    item(help, QObject::tr("Release Notes"), "releaseNotesItem", "openReleaseNotes:");
    item(help, QObject::tr("Shortcuts Help"), "shortcutsHelpItem", "showShortcutsAppHelp:");
    help->addSeparator();
    item(help, QObject::tr("Send Feedback…"), "feedbackItem", "launchFeedbackFlow:");
    item(help, QObject::tr("Show Onboarding"), "onboardingItem", "launchOnboardingFlow:");

    windowsMenu_ = menuBar_->addMenu(QObject::tr("Window"));
    windowsMenu_->setObjectName("windowsMenu");
    // The standard entries act on the window in front; the delegate adds the
    // settings window's own entry below them while it is closed.
    auto* minimize = windowsMenu_->addAction(QObject::tr("Minimize"));
    minimize->setObjectName("minimizeItem");
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    // With no active window in this application the entry does nothing.
    QObject::connect(minimize, &QAction::triggered, menuBar_.data(), [] {
        if (auto* window = QApplication::activeWindow()) window->showMinimized();
    });
    auto* zoom = windowsMenu_->addAction(QObject::tr("Zoom"));
    zoom->setObjectName("zoomItem");
    QObject::connect(zoom, &QAction::triggered, menuBar_.data(), [] {
        auto* window = QApplication::activeWindow();
        if (!window) return;
        if (window->isMaximized()) window->showNormal();
        else window->showMaximized();
    });
    windowsMenu_->addSeparator();
}

SettingsMainMenu::~SettingsMainMenu() {
    // A parent means a window's layout took the bar and will delete it; a null pointer means that
    // window has already done so.
    if (menuBar_ && !menuBar_->parent()) delete menuBar_.data();
}

void SettingsMainMenu::attach(QWidget* window) {
    if (!window || !window->layout()) return;
    // The layout reparents the bar to its window, which the destructor's parent test relies on.
    window->layout()->setMenuBar(menuBar_.data());
}

} // namespace Wexlo
