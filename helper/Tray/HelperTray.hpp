#pragma once

// The helper's tray icon, where a desktop shows one: a menu with the live
// devices and their batteries, then "Show Devices" (a window listing the
// same), "Settings…", "Help" and "Quit Wexlo".
//
// GUARANTEES
// - Made and used on the main thread (the Qt loop).
// - make() gives none when the desktop has no tray (the caller says so);
//   makeWithoutIcon() builds the same menu and window without an icon, for
//   tests.
// - Device names and battery texts come from outside and are shown as plain
//   text: "&" is never read as a shortcut marker, markup is never read.
// - The actions call the handlers given; each entry has an objectName:
//   "trayDevice" (one per device, in the list's order), "trayNoDevices",
//   "trayShowDevices", "traySettings", "trayHelp", "trayQuit"; the window
//   that "Show Devices" opens is the list "trayDevicesList".
//
//   auto tray = HelperTray::make({.openSettings = [&] { delegate.launchParentApp(); }, ...});
//   if (!tray) say("No system tray: ...");
//   tray->setDevices(list.devices());

#include "WexFoundation/Device/Device.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class QListWidget;

namespace WexloHelper {

class HelperTray {
public:
    struct Actions {
        std::function<void()> openSettings = [] {};
        std::function<void()> showHelp = [] {};
        std::function<void()> quit = [] {};
    };

    static std::unique_ptr<HelperTray> make(Actions actions);
    static std::unique_ptr<HelperTray> makeWithoutIcon(Actions actions);
    ~HelperTray();
    HelperTray(const HelperTray&) = delete;
    HelperTray& operator=(const HelperTray&) = delete;

    void setDevices(const std::vector<WexFoundation::Device>& devices);

    // The line a device has in the menu and the window: its name, then each
    // battery's level ("ZorPods — Left 80 %, Right 75 %, Case 40 %").
    static std::string deviceLine(const WexFoundation::Device& device);

    QMenu& menu() const;
    QListWidget& devicesWindow() const;
    bool hasIcon() const;

private:
    explicit HelperTray(Actions actions, bool withIcon);
    void showDevices();

    struct Widgets;
    std::unique_ptr<Widgets> widgets_;
};

} // namespace WexloHelper
