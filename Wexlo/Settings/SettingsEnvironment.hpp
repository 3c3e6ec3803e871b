#pragma once
// What the settings window and its panes use of the rest of the application,
// as plain values and functions: live() wires the process's shared services,
// tests hand in fakes. The window takes it; each pane gets only its own
// options, which SettingsPaneFactory makes from it.
//
// Members run on the main queue unless their comment says otherwise.
//
//   auto environment = SettingsEnvironment::live(services);
//   auto* window = PreferencesWindowController::instantiate(environment, livePaneOptions(services));
#include "Wexlo/Install/ServiceManagementHelperInstaller.hpp"

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <QRect>

#include <filesystem>
#include <functional>
#include <string>
#include <memory>
#include <optional>

class QObject;
class QWidget;

namespace platform::defaults {
class Defaults;
}
namespace platform::ui {
class AlertPresenter;
}
namespace WexUI {
class SettingsScreenValues;
class WexloHelperServiceClient;
class WidgetManagerClient;
class WUIDisplayManager;
}
namespace WexCore {
class HostDeviceStateProvider;
class PreferenceWriter;
class SyncedPreferences;
class WCDarkWakeStateMonitor;
}
namespace WexFoundation {
class DeviceKnowledgeManager;
}
namespace WexUI {
class ChronoCacheCleaner;
}
namespace WexSoftwareUpdate {
class WexSoftwareUpdateCenter;
}
namespace WexCore {
class KeyboardShortcutsManager;
}
namespace WexStats {
class DeviceStatsClient;
}
namespace platform::workspace {
class Workspace;
}
namespace platform::keychain {
class Store;
}

namespace WexClassic {
class BluetoothDeviceEnrollmentManager;
}

namespace Wexlo {

class DocumentationManager;
class MasterSwitchController;
class ShellAppServices;

struct SettingsEnvironment {
    using Completion = std::function<void(bool success)>;

    // The main queue: deferred layout work, debounces, fades and delays run
    // on it and measure time on its clock.
    platform::dispatch::DispatchQueue mainQueue;
    // Where blocking calls (launchHelper, fetchWidgetManagerClient) run.
    platform::dispatch::DispatchQueue background;
    // The settings application's standard defaults (the behaviour switches,
    // the window frame).
    std::shared_ptr<platform::defaults::Defaults> standardDefaults;

    // --- The helper ---
    // Whether this application is connected to the helper (ShellAppServices).
    std::shared_ptr<WexFoundation::TracksChanges<bool>> hasHelperConnection;
    // The panes' shared record that the last connection value said "lost";
    // starts false, so a pane shown before any value assumes the helper is reachable.
    std::shared_ptr<bool> helperConnectionLost = std::make_shared<bool>(false);
    // The preference isHelperAppEnabled.
    std::function<bool()> isHelperAppEnabled;
    // Whether the helper's login agent is registered and enabled.
    std::function<bool()> isHelperAgentEnabled;
    // The master switch: stores the choice, runs the installer, completes on the main queue.
    std::function<void(bool enabled, QObject* sender, Completion completion)> setHelperAppEnabled;
    // One attempt to connect to the helper; blocks, run on `background`.
    // False when the attempt failed.
    std::function<bool()> launchHelper;
    // Opens the desktop's login-items (autostart) settings.
    std::function<void()> openLoginItems;

    // --- Screens and windows ---
    // The visible (work-area) frame of the screen the window is on, else of
    // the main screen, else of the first screen; none without screens.
    std::function<std::optional<QRect>(const QWidget* window)> visibleFrameForWindow;
    // The main screen's visible frame; none without screens.
    std::function<std::optional<QRect>()> mainScreenVisibleFrame;
    // Moves and resizes a window so that its frame (decorations included) is `frame`.
    std::function<void(QWidget* window, const QRectF& frame)> setWindowFrame;
    // Application-modal alerts.
    std::shared_ptr<platform::ui::AlertPresenter> alerts;

    // --- Panes ---
    // The preferences the panes' screens show; their writes are stored off
    // the main queue (the preference writer).
    std::shared_ptr<WexUI::SettingsScreenValues> screenValues;
    std::function<void(bool)> setAutomaticallyCheckForUpdates;
    std::function<void(bool)> setAutomaticallyDownloadsUpdates;
    // Whether the General pane shows the two automatic-update switches (not
    // where the package manager brings updates).
    bool offersAutomaticUpdates = true;
    // The helper-relayed widget-manager client, none when the helper cannot
    // give one; blocks, run on `background`.
    std::function<std::shared_ptr<WexUI::WidgetManagerClient>()> fetchWidgetManagerClient;
    // WUIDisplayManager's activate().
    std::function<void()> activateDisplayManager;

    // --- The window ---
    // Sets hasSaidGoodbye to false (the user opened the settings again).
    std::function<void()> clearHasSaidGoodbye;
    // Activates the Wi-Fi / Bluetooth-off advisory and the battery-alert storage.
    std::function<void()> activateAdvisoryAndBatteryAlerts;
    // Activates the helper's service client, then the shell's helper hub.
    std::function<void()> activateHelperServices;
    // The application delegate's ensureHelperRegisteredIfEnabled().
    std::function<void()> ensureHelperRegisteredIfEnabled;
    // The software-update centre: whether it found an update, the
    // user-initiated check, and its availability changes (any thread).
    std::function<bool()> isUpdateAvailable;
    std::function<void()> checkForUpdates;
    std::function<WexBase::Cancellable(std::function<void()> changed)> observeUpdateAvailability;
    // The installer's requirement that the user approve the helper's login item.
    WexFoundation::Publisher<std::optional<ServiceManagementHelperInstaller::ApprovalRequired>> approvalRequirement{
        WexFoundation::Publisher<std::optional<ServiceManagementHelperInstaller::ApprovalRequired>>::deferred(
            [](auto) { return WexBase::Cancellable(); })};
    // Opens links of the approval sheet.
    std::shared_ptr<platform::workspace::Workspace> workspace;
    // The file of the analytics privacy (licence) document.
    std::function<std::filesystem::path()> analyticsPrivacyDocument;
    // The statistics client while the helper is connected.
    std::shared_ptr<WexFoundation::TracksChanges<std::shared_ptr<WexStats::DeviceStatsClient>>> statsClient;
    // The debug switches' operations on the synced preferences and the registry.
    std::function<void()> removeAllDevices;
    std::function<void()> unignoreAllDevices;
    std::function<void()> unpairAllHostSwapPeers;
    // Hands a "wexlo://" link to the deep-link handler.
    std::function<void(const std::string& url)> handleDeepLink;

    // --- The shortcuts pane ---
    // The keyboard shortcuts' manager over the synced preferences' list.
    std::shared_ptr<WexCore::KeyboardShortcutsManager> keyboardShortcuts;
    // The application delegate's showShortcutsAppHelp (the executable fills it).
    std::function<void(QObject* sender)> openShortcutsHelp;
    // Whether the desktop offers global shortcuts (the desktop portal's
    // GlobalShortcuts), without which the helper binds none; may block, so
    // the pane asks off the main thread. Empty: not asked.
    std::function<bool()> globalShortcutsOffered;

    // The application's services, as its composition root made them.
    struct Services {
        std::shared_ptr<ShellAppServices> shell;
        std::shared_ptr<MasterSwitchController> masterSwitch;
        std::shared_ptr<ServiceManagementHelperInstaller> installer;
        std::shared_ptr<WexCore::SyncedPreferences> preferences;
        // Required, with `preferences`: the one writer of the preferences the
        // window changes (over `preferences`).
        std::shared_ptr<WexCore::PreferenceWriter> preferenceWriter;
        std::shared_ptr<WexUI::WexloHelperServiceClient> helperClient;
        std::shared_ptr<WexUI::WUIDisplayManager> displayManager;
        std::shared_ptr<DocumentationManager> documentation;
        std::shared_ptr<WexSoftwareUpdate::WexSoftwareUpdateCenter> updates;
        // The application's alerts; none: Qt message boxes.
        std::shared_ptr<platform::ui::AlertPresenter> alerts;
        // This computer's device record (the export's file name, the Mac pairing).
        std::shared_ptr<WexCore::HostDeviceStateProvider> hostDevice;
        // The widget host's cache, which the Advanced pane clears.
        std::shared_ptr<WexUI::ChronoCacheCleaner> widgetCache;
        // This computer's power events (the Mac pairing's wake state).
        std::shared_ptr<WexCore::WCDarkWakeStateMonitor> darkWake;
        // The device knowledge the helper's battery-alert window is asked with.
        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge;
        // The desktop (links, the exported file shown in the file manager);
        // none: the environment's caller sets it.
        std::shared_ptr<platform::workspace::Workspace> workspace;
        // What the uninstaller removes besides the registration: the
        // keychain's items (made on first use) and the helper's autostart entry.
        std::function<std::shared_ptr<platform::keychain::Store>()> keychain;
        std::filesystem::path helperAutostartEntry;
        // Where the enrollment refreshes restored devices (the runtime's
        // threads); none: each step's own queue.
        std::optional<platform::dispatch::DispatchQueue> enrollmentRestores{};
        // The classic devices paired with this computer, listed in the
        // enrollment's pairing steps; none: no list (no BlueZ).
        std::shared_ptr<WexClassic::BluetoothDeviceEnrollmentManager> pairedDevices{};
    };
    // The environment over those services (needs the UiApplication). The
    // caller adds what only it has: ensureHelperRegisteredIfEnabled, the
    // workspace, handleDeepLink, the advisory's activation and
    // openShortcutsHelp (the delegate's help action).
    static std::shared_ptr<SettingsEnvironment> live(Services services);
};

// The frame a screen's visible frame leaves for the settings window: inset by
// min(max((size - 1) / 2, 0), 12) on each side.
QRectF settingsWindowBounds(const QRectF& visibleFrame);

// Qt's screens: the available geometry of the window's screen, else of the
// primary screen, else of the first screen.
std::optional<QRect> qtVisibleFrameForWindow(const QWidget* window);
std::optional<QRect> qtMainScreenVisibleFrame();
// setGeometry() with the window's current frame margins taken off.
void qtSetWindowFrame(QWidget* window, const QRectF& frame);

} // namespace Wexlo
