/*
 * Builds the option structs of the two panes by binding each callback to the application's
 * services. Most of the work is deferred: a callback reaches its service when the pane runs it,
 * not while the options are made. The lambdas capture the service handles by copy rather than the
 * Services reference, so they do not depend on that argument outliving the call.
 */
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
    // Unlike the callbacks below, hasHelperConnection() is called here, once per options object,
    // so shell must already be set. Without a master switch the installer is null, and the pane
    // gets its options all the same.
    return {.hasHelperConnection = shell->hasHelperConnection(),
            .clearAssetCaches = [shell](auto done) { shell->actionsClient()->clearAssetCachesReporting(std::move(done)); },
            .cleanChronoCache = [cleaner = services.widgetCache] { cleaner->cleanChronoCache(); },
            .restartNotificationCenter = [shell](auto done) { shell->restartNotificationCenter(std::move(done)); },
            .prefs = prefs,
            .hostDeviceName =
                [prefs, host = services.hostDevice] { return prefs->deviceDescriptions()->displayName(host->currentHostDevice()); },
            .installer = services.masterSwitch ? services.masterSwitch->installer() : nullptr};
}

DeviceSettingsController2026::Options liveDeviceSettingsOptions(const SettingsEnvironment::Services& services) {
    const auto& shell = services.shell;
    const auto& prefs = services.preferences;
    DeviceSettingsController2026::Options options{
        .prefs = prefs,
        .observeClassicClient =
            [shell](std::function<void(DeviceSettingsController2026::ClassicClient)> receive) {
                // The result of observe() goes back to the pane, which thus holds the observation
                // itself.
                return shell->classicClient()->observe(
                    {WexFoundation::TracksChanges<ShellAppServices::ClassicClient>::ObserverOption::initialize},
                    [receive = std::move(receive)](const ShellAppServices::ClassicClient& client) {
                        // Each client is wrapped in the pane's own type before it is handed on.
                        receive(DevicesPaneClassicClient::wrapping(client));
                    });
            },
        .configureBatteryAlerts =
            [shell, knowledge = services.knowledge](const WexFoundation::DeviceDescription& description) {
                // The pane knows only a description, so the device is derived from it at each
                // call; knowledge is dereferenced then and must be set.
                shell->actionsClient()->configureBatteryAlerts(WexFoundation::deviceFromDescription(description, *knowledge), {});
            }};
    // Each call makes a new step around the enrollment it is given, and asks prefs for the device
    // descriptions at that moment.
    options.makePairMacDeviceStep = [prefs, host = services.hostDevice, darkWake = services.darkWake](
                                        const std::shared_ptr<const DeviceEnrollmentServices>& enrollment) {
        return std::make_shared<DeviceEnrollmentPairMacDeviceStep>(
            enrollment, MacDevicePairingController::applicationCollaborators(prefs, host, prefs->deviceDescriptions(), darkWake));
    };
    return options;
}

} // namespace Wexlo
