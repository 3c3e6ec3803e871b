#include "Wexlo/Settings/SettingsEnvironment.hpp"

#include "Wexlo/Install/ServiceManagementHelperInstaller.hpp"
#include "Wexlo/Shell/MasterSwitchController.hpp"
#include "Wexlo/Shell/ShellAppServices.hpp"

#include "Wexlo/Documentation/DocumentationManager.hpp"

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexUI/Shell/WexloHelperServiceClient.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "WexUI/Shell/WUIDisplayManager.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/loginagent/LoginItemsSettings.hpp"
#include "platform/ui/AlertPresenter.hpp"
#include "software-update/WexSoftwareUpdateCenter.hpp"

#include <any>

namespace Wexlo {

std::shared_ptr<SettingsEnvironment> SettingsEnvironment::live() {
    auto environment = std::make_shared<SettingsEnvironment>(SettingsEnvironment{
        .mainQueue = platform::dispatch::mainQueue(),
        .background = platform::dispatch::DispatchQueue("Wexlo.Settings.background"),
    });
    auto& env = *environment;
    // The process's standard defaults live as long as the process.
    env.standardDefaults = std::shared_ptr<platform::defaults::Defaults>(&platform::defaults::Defaults::standard(),
                                                                          [](platform::defaults::Defaults*) {});
    env.hasHelperConnection = ShellAppServices::shared()->hasHelperConnection();
    env.isHelperAppEnabled = [] { return WexCore::SyncedPreferences::shared()->isHelperAppEnabled().wrappedValue(); };
    env.isHelperAgentEnabled = [] {
        const auto& agent = ServiceManagementHelperInstaller::shared()->agentService();
        return agent && agent->status() == platform::loginagent::LoginAgentStatus::enabled;
    };
    env.setHelperAppEnabled = [](bool enabled, QObject* sender, Completion completion) {
        MasterSwitchController::shared()->setHelperAppEnabled(enabled, sender, std::move(completion));
    };
    env.launchHelper = [] { MasterSwitchController::shared()->launchHelper(); };
    env.openLoginItems = [background = env.background] {
        background.async([] {
            if (const auto& agent = ServiceManagementHelperInstaller::shared()->agentService()) {
                platform::loginagent::openSystemSettingsLoginItems(*agent);
            }
        });
    };
    env.visibleFrameForWindow = qtVisibleFrameForWindow;
    env.mainScreenVisibleFrame = qtMainScreenVisibleFrame;
    env.setWindowFrame = qtSetWindowFrame;
    env.alerts = platform::ui::makeMessageBoxAlertPresenter();
    env.setAutomaticallyCheckForUpdates = [](bool on) { WexSoftwareUpdate::WexSoftwareUpdateCenter::current()->setAutomaticallyCheckForUpdates(on); };
    env.setAutomaticallyDownloadsUpdates = [](bool on) { WexSoftwareUpdate::WexSoftwareUpdateCenter::current()->setAutomaticallyDownloadsUpdates(on); };
    env.fetchWidgetManagerClient = [] { return ShellAppServices::shared()->fetchWidgetManagerClient(); };
    env.activateDisplayManager = [] { WexUI::WUIDisplayManager::shared()->activate(); };

    using WexSoftwareUpdate::WexSoftwareUpdateCenter;
    env.clearHasSaidGoodbye = [] { WexCore::SyncedPreferences::shared()->hasSaidGoodbye().setWrappedValue(false); };
    // The advisory manager has no process-wide instance: the executable's
    // runtime adds its activation to this function.
    env.activateAdvisoryAndBatteryAlerts = [] { WexCore::SyncedPreferences::shared()->batteryAlerts()->activate(); };
    env.activateHelperServices = [] {
        WexUI::WexloHelperServiceClient::shared()->activate();
        ShellAppServices::shared()->activate();
    };
    env.isUpdateAvailable = [] { return WexSoftwareUpdateCenter::current()->isUpdateAvailable(); };
    env.checkForUpdates = [] { WexSoftwareUpdateCenter::current()->checkForUpdates(std::any(), nullptr); };
    env.observeUpdateAvailability = [](std::function<void()> changed) {
        return platform::dispatch::NotificationCenter::defaultCenter().addObserver(
            WexSoftwareUpdateCenter::updateAvailabilityDidChangeNotification(), WexSoftwareUpdateCenter::current().get(),
            std::nullopt, [changed = std::move(changed)](const platform::dispatch::Notification&) { changed(); });
    };
    env.approvalRequirement = ServiceManagementHelperInstaller::shared()->approvalRequirement().publisher();
    env.analyticsPrivacyDocument = [] { return DocumentationManager::shared()->document(DocumentationItemID::EULA).url; };
    env.statsClient = ShellAppServices::shared()->statsClient();
    env.removeAllDevices = [] { WexCore::SyncedPreferences::shared()->removeAllDevices(); };
    env.unignoreAllDevices = [] { WexCore::SyncedPreferences::shared()->deviceDescriptions()->unignoreAllDevices(); };
    env.unpairAllHostSwapPeers = [] { WexCore::SyncedPreferences::shared()->unpairAllHostSwapPeers(); };
    const auto prefs = WexCore::SyncedPreferences::shared();
    env.keyboardShortcuts = std::make_shared<WexCore::KeyboardShortcutsManager>(
        std::shared_ptr<WexCore::SyncedPreferences::Property<WexCore::SyncedPreferences::ShortcutList>>(prefs, &prefs->keyboardShortcuts()));
    // ensureHelperRegisteredIfEnabled, workspace, handleDeepLink and
    // openShortcutsHelp belong to the executable (its delegate, its
    // workspace, its deep-link handler).
    return environment;
}

} // namespace Wexlo
