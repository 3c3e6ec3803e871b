#include "Wexlo/Settings/DevicesAndAdvancedPanesRuntime.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentServices.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/DeviceEnrollmentPairMacDeviceStep.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacDevicePairingController.hpp"
#include "Wexlo/Shell/MasterSwitchController.hpp"
#include "Wexlo/Shell/ShellAppServices.hpp"

#include "WexUI/Shell/ChronoCacheCleaner.hpp"

#include "WexCore/Host/HostDeviceStateProvider.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include <string>

namespace Wexlo {

AdvancedSettingsController::Options liveAdvancedSettingsOptions(const SettingsEnvironment::Services& services) {
    const auto& shell = services.shell;
    const auto& prefs = services.preferences;
    return {.hasHelperConnection = shell->hasHelperConnection(),
            .clearAssetCaches = [shell](auto done) { shell->actionsClient()->clearAssetCachesReporting(std::move(done)); },
            .cleanChronoCache =
                [] {
                    if (const auto cleaner = WexUI::ChronoCacheCleaner::shared()) cleaner->cleanChronoCache();
                },
            .restartNotificationCenter = [shell](auto done) { shell->restartNotificationCenter(std::move(done)); },
            .prefs = prefs,
            .hostDeviceName =
                [prefs] {
                    const auto host = WexCore::HostDeviceStateProvider::shared();
                    return host ? prefs->deviceDescriptions()->displayName(host->currentHostDevice()) : std::string();
                },
            .installer = services.masterSwitch ? services.masterSwitch->installer() : nullptr};
}

DeviceSettingsController2026::Options liveDeviceSettingsOptions(const SettingsEnvironment::Services& services) {
    const auto& shell = services.shell;
    const auto& prefs = services.preferences;
    DeviceSettingsController2026::Options options{
        .prefs = prefs,
        .observeClassicClient =
            [shell](std::function<void(DeviceSettingsController2026::ClassicClient)> receive) {
                return shell->classicClient()->observe(
                    {WexFoundation::TracksChanges<ShellAppServices::ClassicClient>::ObserverOption::initialize},
                    [receive = std::move(receive)](const ShellAppServices::ClassicClient& client) {
                        receive(DevicesPaneClassicClient::wrapping(client));
                    });
            },
        .configureBatteryAlerts =
            [shell](const WexFoundation::DeviceDescription& description) {
                const auto knowledge = WexFoundation::DeviceKnowledgeManager::shared();
                if (!knowledge) return;
                shell->actionsClient()->configureBatteryAlerts(WexFoundation::deviceFromDescription(description, *knowledge), {});
            }};
    options.makePairMacDeviceStep = [prefs](const std::shared_ptr<const DeviceEnrollmentServices>& services) {
        return std::make_shared<DeviceEnrollmentPairMacDeviceStep>(
            services, MacDevicePairingController::applicationCollaborators(prefs, WexCore::HostDeviceStateProvider::shared(),
                                                                           prefs->deviceDescriptions()));
    };
    return options;
}

} // namespace Wexlo
