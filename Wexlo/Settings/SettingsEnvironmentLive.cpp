/*
 * Connects the settings environment to the application's running services. live() insists on the
 * preferences and their writer, then fills the environment with shared objects and small functions
 * that forward to a service when called. Those functions capture the services and not the
 * environment, so they keep the services alive without making the environment own itself. Single
 * settings and the shortcut list are changed through the writer, while the debug operations act on
 * the preferences directly.
 */
#include "Wexlo/Settings/SettingsEnvironment.hpp"

#include "Wexlo/Documentation/DocumentationManager.hpp"
#include "Wexlo/Install/ServiceManagementHelperInstaller.hpp"
#include "Wexlo/Settings/DevicesAndAdvancedPaneOptions.hpp"
#include "Wexlo/Shell/MasterSwitchController.hpp"
#include "Wexlo/Shell/ShellAppServices.hpp"

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/Preferences/PreferenceWriter.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"
#include "WexUI/Shell/WUIDisplayManager.hpp"
#include "WexUI/Shell/WexloHelperServiceClient.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/loginagent/LoginItemsSettings.hpp"
#include "platform/shortcuts/GlobalShortcutsPortal.hpp"
#include "platform/ui/AlertPresenter.hpp"
#include "software-update/WexSoftwareUpdateCenter.hpp"

#include <any>
#include <chrono>
#include <stdexcept>

namespace Wexlo {

// Besides the two pointers checked below, the shell and the installer must be set, because they
// are dereferenced while the environment is being built. The master switch, the display manager,
// the helper client and the documentation are first used when their functions are called.
std::shared_ptr<SettingsEnvironment> SettingsEnvironment::live(Services services) {
    // Members not named here start from the defaults in their declarations, so a function that
    // nobody assigns stays empty and must not be called.
    auto environment = std::make_shared<SettingsEnvironment>(SettingsEnvironment{
        .mainQueue = platform::dispatch::mainQueue(),
        .background = platform::dispatch::DispatchQueue("Wexlo.Settings.background"),
    });
    auto& env = *environment;
    const auto shell = services.shell;
    const auto masterSwitch = services.masterSwitch;
    const auto installer = services.installer;
    const auto prefs = services.preferences;
    const auto writer = services.preferenceWriter;
    if (!prefs || !writer) throw std::invalid_argument("SettingsEnvironment::live needs the preferences and their writer");
    const auto updates = services.updates;
    // The process's standard defaults live as long as the process.
    env.standardDefaults = std::shared_ptr<platform::defaults::Defaults>(&platform::defaults::Defaults::standard(),
                                                                          [](platform::defaults::Defaults*) {});
    env.hasHelperConnection = shell->hasHelperConnection();
    env.isHelperAppEnabled = [writer] { return writer->value<bool>(WexFoundation::SettingsKey::isHelperAppEnabled); };
    env.isHelperAgentEnabled = [installer] {
        // Having no agent counts as not enabled, just like an agent whose status is anything but
        // enabled.
        const auto& agent = installer->agentService();
        return agent && agent->status() == platform::loginagent::LoginAgentStatus::enabled;
    };
    env.setHelperAppEnabled = [masterSwitch](bool enabled, QObject* sender, Completion completion) {
        masterSwitch->setHelperAppEnabled(enabled, sender, std::move(completion));
    };
    env.launchHelper = [masterSwitch] { masterSwitch->launchHelper(); };
    env.openLoginItems = [installer, background = env.background] {
        // The agent is looked up when the job runs, not when the button is pressed, and the job's
        // own installer pointer keeps the installer alive until then. Without an agent nothing
        // opens.
        background.async([installer] {
            if (const auto& agent = installer->agentService()) platform::loginagent::openSystemSettingsLoginItems(*agent);
        });
    };
    env.visibleFrameForWindow = qtVisibleFrameForWindow;
    env.mainScreenVisibleFrame = qtMainScreenVisibleFrame;
    env.setWindowFrame = qtSetWindowFrame;
    env.alerts = services.alerts ? services.alerts : platform::ui::makeMessageBoxAlertPresenter();
    env.workspace = services.workspace;
    env.screenValues = WexUI::makeSettingsScreenValues(writer);
    env.setAutomaticallyCheckForUpdates = [updates](bool on) { updates->setAutomaticallyCheckForUpdates(on); };
    env.setAutomaticallyDownloadsUpdates = [updates](bool on) { updates->setAutomaticallyDownloadsUpdates(on); };
    // Read once and kept as a plain value, unlike the functions around it: panes see the answer
    // from the time live() ran.
    env.offersAutomaticUpdates = !updates || updates->offersAutomaticUpdates();
    env.fetchWidgetManagerClient = [shell] { return shell->fetchWidgetManagerClient(); };
    env.activateDisplayManager = [display = services.displayManager] { display->activate(); };

    env.clearHasSaidGoodbye = [writer] { writer->write(WexFoundation::SettingsKey::hasSaidGoodbye, false); };
    env.activateAdvisoryAndBatteryAlerts = [prefs] { prefs->batteryAlerts()->activate(); };
    env.activateHelperServices = [client = services.helperClient, shell] {
        client->activate();
        shell->activate();
    };
    using WexSoftwareUpdate::WexSoftwareUpdateCenter;
    env.isUpdateAvailable = [updates] { return updates->isUpdateAvailable(); };
    // The toolbar's button runs from the window system's event: the check
    // runs on the main queue, where the update centre keeps its state.
    env.checkForUpdates = [updates] {
        platform::dispatch::mainQueue().async([updates] { updates->checkForUpdates(std::any(), nullptr); });
    };
    env.observeUpdateAvailability = [updates](std::function<void()> changed) {
        // The centre's address limits the observer to notifications about this one object. The
        // environment's function holds the shared pointer as well, so the address stays valid for
        // as long as that function can be called.
        return platform::dispatch::NotificationCenter::defaultCenter().addObserver(
            WexSoftwareUpdateCenter::updateAvailabilityDidChangeNotification(), updates.get(), std::nullopt,
            [changed = std::move(changed)](const platform::dispatch::Notification&) { changed(); });
    };
    env.approvalRequirement = installer->approvalRequirement().publisher();
    env.analyticsPrivacyDocument = [documentation = services.documentation] {
        return documentation->document(DocumentationItemID::EULA).url;
    };
    env.statsClient = shell->statsClient();
    env.removeAllDevices = [prefs] { prefs->removeAllDevices(); };
    env.unignoreAllDevices = [prefs] { prefs->deviceDescriptions()->unignoreAllDevices(); };
    env.unpairAllHostSwapPeers = [prefs] { prefs->unpairAllHostSwapPeers(); };
    // The pane's changes of the list are stored by the writer, off the main queue.
    using ShortcutList = WexCore::SyncedPreferences::ShortcutList;
    // The aliasing constructor yields a pointer to the shortcut list that shares ownership of the
    // whole preferences object. The manager can therefore hold the list without the preferences
    // being destroyed beneath it.
    env.keyboardShortcuts = std::make_shared<WexCore::KeyboardShortcutsManager>(
        std::shared_ptr<WexCore::SyncedPreferences::Property<ShortcutList>>(prefs, &prefs->keyboardShortcuts()),
        [writer](std::function<void(ShortcutList&)> change) {
            // What is handed over is the change itself, not a finished list, so the writer decides
            // when it is applied.
            writer->modify<ShortcutList>(WexFoundation::SettingsKey::keyboardShortcuts, std::move(change));
        });
    // The helper binds the shortcuts through the desktop portal; the pane says when there is none.
    env.globalShortcutsOffered = [] {
        // Opening the portal is the whole test: the returned object is dropped at once, and only
        // whether the call threw matters. It can wait on the portal, so it must not be called on
        // the main thread.
        try {
            (void)platform::shortcuts::GlobalShortcutsPortal::open({.callTimeout = std::chrono::seconds(3)});
            return true;
        } catch (const platform::shortcuts::GlobalShortcutsError&) {
            // Only the portal's own error means "not offered"; an exception of another type passes
            // on to the caller.
            return false;
        }
    };
    return environment;
}

} // namespace Wexlo
