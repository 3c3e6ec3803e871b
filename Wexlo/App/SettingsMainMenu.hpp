#pragma once

// The settings application's menu bar: "Wexlo" (About Wexlo, Check for
// Updates…, Quit Wexlo), "Help" (Wexlo Help, Support Articles, Scripting
// Help, Release Notes, Shortcuts Help, Send Feedback…, Show Onboarding) and
// "Window" (Minimize, Zoom, and the settings window while it is closed).
// Each entry sends its action up the responder chain without a target, as a
// menu item without one does; About goes to the application object. The bar is shown in the settings window (attach()).
//
//   SettingsMainMenu menu([&] { application.orderFrontStandardAboutPanel({}); }, router);
//   delegate.setCheckForUpdatesMenuItem(menu.checkForUpdatesItem());
//   menu.attach(settingsWindow);

#include <QPointer>

#include <functional>
#include <memory>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace Wexlo {

class ActionRouter;

class SettingsMainMenu {
public:
    // showAbout: the application object's about action.
    SettingsMainMenu(std::function<void()> showAbout, std::shared_ptr<ActionRouter> router);
    ~SettingsMainMenu();

    QMenuBar* menuBar() const { return menuBar_.data(); }
    QMenu* windowsMenu() const { return windowsMenu_.data(); }
    QAction* checkForUpdatesItem() const { return checkForUpdates_.data(); }

    // Shows the bar at the top of the window's layout (a window without a
    // layout shows none). The window then owns the bar.
    void attach(QWidget* window);

private:
    // Owned by the window it is attached to, else by this object.
    QPointer<QMenuBar> menuBar_;
    QPointer<QMenu> windowsMenu_;
    QPointer<QAction> checkForUpdates_;
};

} // namespace Wexlo
