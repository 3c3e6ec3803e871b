#pragma once

// The helper's tray icon, where a desktop shows one: a menu with the live
// devices and their batteries, then the user's other computers (Host Swap)
// each with its peripherals, then "Show Devices" (a window listing this
// computer's devices), "Settings…", "Show or Hide Desktop Widgets", "Help"
// and "Quit Wexlo".
//
// GUARANTEES
// - Made and used on the main thread (the Qt loop).
// - A left click on the icon (the desktop's Activate) opens the devices
//   window; the menu is the icon's context menu.
// - make() gives none when the desktop has no tray (the caller says so);
//   makeWithoutIcon() builds the same menu and window without an icon, for
//   tests.
// - Device names and battery texts come from outside and are shown as plain
//   text: "&" is never read as a shortcut marker, markup is never read.
// - The device entries follow the model it is bound to (TrayDeviceModel.hpp)
//   row by row: an inserted or removed row adds or takes out its entry, a
//   changed row changes its entry's text; the other entries stay as they
//   are. The devices window is a view of the same model.
// - While an update is announced (setUpdateAvailable) the menu has near its top
//   "Update Available", which opens the release page.
// - A headset or accessory paired to this computer has, under its entry,
//   "Transfer To" ("trayTransferTo"): the computers it can move to, read
//   when the entry opens, one "trayTransferDestination" each; choosing one
//   calls Actions::transfer. Without any, "Transfer To" is disabled and
//   the disabled line below it ("trayTransferUnavailable") says why.
// - showComputers() replaces the other computers' entries: per computer
//   "trayComputer" (its name, or "<name> (Sleeping)" / "<name> (Not
//   Connected)" with a tooltip that its batteries may be outdated), then its
//   peripherals' lines "trayRemoteDevice"; a sleeping or not connected one
//   has a submenu with "trayWakeUp" ("Wake Up", enabled when it has
//   Wake-on-LAN addresses), which calls wakeUp with its id; without them a
//   disabled line below it ("trayWakeUpUnavailable") says why. (A tray
//   menu shows no tooltips on every desktop: reasons are lines.)
// - showTransfers() replaces the rows of the Host Swap transfers under way
//   (before the devices): per transfer "trayTransfer" (its headset and where
//   it stands, or that it is being connected again here after a transfer
//   that failed), with, while it runs, "trayTransferCancel" (calls
//   cancelTransfer) and, while the headset asks to compare a number,
//   "trayTransferConfirm" (calls answerComparison with true) first.
// - showAdvisory() puts the current advisory first: "trayAdvisory" (its
//   title, its message as the tooltip), then one "trayAdvisoryAction" per
//   button, which runs the button's handler.
// - The actions call the handlers given; each entry has an objectName:
//   "trayUpdateAvailable", "trayDevice" (one per device, in the list's order), "trayNoDevices",
//   "trayShowDevices", "traySettings", "trayToggleWidgets", "trayHelp",
//   "trayQuit"; the window
//   that "Show Devices" opens is the list "trayDevicesList".
//
//   TrayDeviceModel devices;
//   devices.bind(coordinator.liveDevices());
//   auto tray = HelperTray::make({.openSettings = [&] { delegate.launchParentApp(); }, ...}, devices);
//   if (!tray) say("No system tray: ...");

#include "WexUI/HostSwap/HostSwapRemoteComputer.hpp"
#include "WexUI/HostSwap/HostSwapTransferDriver.hpp"
#include "WexCore/Wireless/InoperableStateAdvisory.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QListView;

namespace WexloHelper {
class TrayDeviceModel;
}

namespace WexloHelper {

class HelperTray {
public:
    struct Actions {
        std::function<void()> openSettings = [] {};
        std::function<void()> toggleDesktopWidgets = [] {};
        std::function<void()> showHelp = [] {};
        std::function<void()> quit = [] {};
        std::function<void()> openReleasePage = [] {};
        std::function<void(const std::string& computerID)> wakeUp = [](const std::string&) {};
        // The computers a headset can move to (id, name); none: no "Transfer To".
        std::function<std::vector<std::pair<std::string, std::string>>()> transferDestinations{};
        // Why there is none of them (plain text), read with them; none or
        // empty: no reason shown.
        std::function<std::string()> noTransferDestinationReason{};
        std::function<void(const WexFoundation::Device&, const std::string& destinationID)> transfer{};
        std::function<void(const std::string& transferID)> cancelTransfer = [](const std::string&) {};
        std::function<void(const std::string& transferID, bool accepted)> answerComparison = [](const std::string&, bool) {};
    };

    // The model outlives the tray.
    static std::unique_ptr<HelperTray> make(Actions actions, TrayDeviceModel& devices);
    static std::unique_ptr<HelperTray> makeWithoutIcon(Actions actions, TrayDeviceModel& devices);
    ~HelperTray();
    HelperTray(const HelperTray&) = delete;
    HelperTray& operator=(const HelperTray&) = delete;

    // The line a device has in the menu and the window: its name (the
    // device's own unless given), then each battery's level ("ZorPods — Left
    // 80 %, Right 75 %, Case 40 %").
    static std::string deviceLine(const WexFoundation::Device& device);
    static std::string deviceLine(const WexFoundation::Device& device, const std::string& name);

    // Opens the devices window ("Show Devices").
    void showDevices();
    // The device list the onboarding asks the helper to show once: the
    // tray's menu popped up at the icon, as a click on the icon shows it, so
    // it goes as soon as the user clicks elsewhere; never a window that
    // stays. Where the desktop's tray does not say where its icon is (a
    // StatusNotifier panel), nothing opens: false.
    bool showDashboard();
    // Shows or takes out the "Update Available" entry.
    void setUpdateAvailable(bool available);
    // The other computers' entries from now on.
    void showComputers(const std::vector<WexUI::HostSwapRemoteComputer>& computers);
    // The transfers' rows from now on: those of `transfers` still running
    // or whose headset is being connected again here.
    void showTransfers(const std::vector<WexUI::HostSwapTransferProgress>& transfers);
    // The advisory's entries from now on; none takes them out.
    void showAdvisory(const std::optional<WexCore::InoperableStateAdvisory>& advisory);

    QMenu& menu() const;
    QListView& devicesWindow() const;
    bool hasIcon() const;

private:
    HelperTray(Actions actions, TrayDeviceModel& devices, bool withIcon);
    // The device entries from the model's rows first to last (inclusive).
    void insertEntries(int first, int last);
    void removeEntries(int first, int last);
    void updateEntries(int first, int last);
    // Gives a movable device's entry its "Transfer To", or takes it away.
    void offerTransfer(QAction& entry, const WexFoundation::Device& device);
    void rebuildEntries();
    void showPlaceholderIfEmpty();
    void addComputer(const WexUI::HostSwapRemoteComputer& computer);

    struct Widgets;
    std::unique_ptr<Widgets> widgets_;
};

} // namespace WexloHelper
