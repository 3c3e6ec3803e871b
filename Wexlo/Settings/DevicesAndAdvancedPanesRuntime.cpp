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

namespace {

struct LiveServices {
    std::shared_ptr<ShellAppServices> shell;
    std::shared_ptr<WexCore::SyncedPreferences> prefs;
};

LiveServices liveServices() { return {ShellAppServices::shared(), WexCore::SyncedPreferences::shared()}; }

} // namespace

AdvancedSettingsController::Options liveAdvancedSettingsOptions() {
    const auto services = liveServices();
    const auto& shell = services.shell;
    const auto& prefs = services.prefs;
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
            .installer = MasterSwitchController::shared() ? MasterSwitchController::shared()->installer() : nullptr};
}

DeviceSettingsController2026::Options liveDeviceSettingsOptions() {
    const auto services = liveServices();
    const auto& shell = services.shell;
    const auto& prefs = services.prefs;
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
