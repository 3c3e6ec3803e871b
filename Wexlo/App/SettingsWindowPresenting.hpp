#pragma once

// What the application needs of its settings window: show it, select a tab
// by identifier, show an in-app help document in it, and show a device's
// statistics. PreferencesWindowPresenter implements it over the settings
// window's controller.
//
//   presenter->showWindow();
//   presenter->selectTab("audio");

#include <string>

class QWidget;

namespace WexFoundation {
struct DeviceDescription;
}

namespace Wexlo {

class SettingsWindowPresenting {
public:
    virtual ~SettingsWindowPresenting() = default;

    // The settings window; the presenter owns it and keeps it for its life.
    virtual QWidget* window() = 0;
    // Shows the window and brings it forward.
    virtual void showWindow() = 0;
    // One of the settings tab identifiers ("general" ... "advanced").
    virtual void selectTab(const std::string& identifier) = 0;
    // The identifier of a documentation item.
    virtual void openInAppHelpDocument(const std::string& identifier) = 0;
    virtual void showStatsWindow(const WexFoundation::DeviceDescription& device) = 0;
};

} // namespace Wexlo
