/*
 * Turns the application's shared services into the option sets that the devices and advanced panes
 * are built from. livePaneOptions wraps one maker for each pane, and each maker copies the
 * pointers it needs into callbacks, so the options still work after the services struct itself has
 * gone. The devices set also brings the enrollment's collaborators and a window maker that puts
 * the helper overlay on the enrollment screen. Optional services such as the alerts, the
 * preference writer and the workspace are checked, and a missing one leaves its option as it was.
 */
#include "Wexlo/Settings/DevicesAndAdvancedPaneOptions.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDeviceStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentScreen.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentServices.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentWindow.hpp"
#include "Wexlo/HelperOverlay/HelperConnectionOverlayModifier.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/DeviceEnrollmentPairMacDeviceStep.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacDevicePairingController.hpp"
#include "Wexlo/Shell/MasterSwitchController.hpp"
#include "Wexlo/Shell/ShellAppServices.hpp"

#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexUI/Shell/ChronoCacheCleaner.hpp"

#include "WexCore/Host/HostDeviceStateProvider.hpp"
#include "WexCore/Preferences/PreferenceWriter.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/loginagent/LoginItemsSettings.hpp"
#include "platform/ui/AlertPresenter.hpp"
#include "platform/workspace/SettingsOpener.hpp"
#include "platform/workspace/Workspace.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

#include <string>

namespace Wexlo {

namespace {

const QUrl kEnrollmentHelperOverlay{QStringLiteral("qrc:/wexlo-qml/Wexlo/HelperOverlay/EnrollmentHelperOverlay.qml")};

// The enrollment's collaborators over the helper's device actions: restoring
// removed mobile devices, the mobile pairing, the connection, both pairing steps.
std::shared_ptr<const DeviceEnrollmentServices> enrollmentServices(
    const SettingsEnvironment::Services& services,
    const std::function<DevicesPaneOptions::StepPtr(const std::shared_ptr<const DeviceEnrollmentServices>&)>& makePairMac) {
    const auto& shell = services.shell;
    const auto registry = services.preferences->deviceDescriptions();
    // Created non-const because the two step makers are added below, once there is an object for a
    // weak pointer to refer to; callers receive it as const.
    auto enrollment = std::make_shared<DeviceEnrollmentServices>(DeviceEnrollmentServices{
        .storage = registry,
        .alerts = services.alerts,
        .settingsOpener = std::make_shared<platform::workspace::SettingsOpener>(),
        .restoreMobileDevice = restoringThrough(shell->actionsClient()),
        .createMobileDevicePairingController = pairingControllersThrough(
            shell->actionsClient(),
            {.sessionOptions = {.wireless = std::make_shared<WexIMDClient::IMDWirelessConnection>(WexIMDClient::IMDWirelessConnectionOptions{}),
                                .unignoreDevice = [registry](const std::string& id, const std::optional<WexBase::Data>& address) {
                                    return registry->unignoreDeviceIfNeeded(id, address);
                                }}}),
        .hasHelperConnection = [connection = shell->hasHelperConnection()] { return connection->wrappedValue(); },
        .restoreQueue = services.enrollmentRestores,
        .pairedDevices = services.pairedDevices,
    });
    // The makers are stored in the very services they need. A shared pointer in them would be a
    // cycle and the services would never be freed, so both get a weak one, and makePairMac
    // receives null if the services have gone.
    const std::weak_ptr<const DeviceEnrollmentServices> weak = enrollment;
    enrollment->makePairMobileDeviceStep = DeviceEnrollmentPairMobileDeviceStep::maker(weak);
    enrollment->makePairMacDeviceStep = [makePairMac, weak] { return makePairMac(weak.lock()); };
    return enrollment;
}

// The enrollment window whose screen lays the helper overlay over its step
// while the helper is switched off or unreachable, with the overlay's
// buttons on the master switch.
std::function<QWidget*(const std::shared_ptr<WexUI::OnboardingFlow>&)> enrollmentWindowMaker(
    const SettingsEnvironment::Services& services) {
    const auto prefs = services.preferences;
    HelperConnectionOverlayModifier::Options overlay{
        .isHelperEnabled = prefs->isHelperAppEnabled().projectedValue(),
        .hasHelperConnection = services.shell->hasHelperConnection(),
        .setHelperAppEnabled =
            [masterSwitch = services.masterSwitch](bool enabled, QObject* sender, std::function<void(bool)> completion) {
                // Without a master switch, this and launchHelper do nothing.
                if (masterSwitch) masterSwitch->setHelperAppEnabled(enabled, sender, std::move(completion));
            },
        .launchHelper = [masterSwitch = services.masterSwitch] {
            if (masterSwitch) masterSwitch->launchHelper();
        },
        .background = platform::dispatch::DispatchQueue("Wexlo.Enrollment.background"),
    };
    // Assigned after the aggregate because it copies the queue created there. The work runs on
    // that queue, so the caller is not held up while the login items are opened. Nothing happens
    // without an installer, or when the installer has no agent service.
    overlay.openLoginItems = [installer = services.installer, background = overlay.background] {
        if (!installer) return;
        background.async([installer] {
            if (const auto& agent = installer->agentService()) platform::loginagent::openSystemSettingsLoginItems(*agent);
        });
    };
    // The overlay options are copied into this function and again into the screen maker, so each
    // window's modifier starts from the same options and none refers back to this call's locals.
    return [overlay](const std::shared_ptr<WexUI::OnboardingFlow>& flow) -> QWidget* {
        auto enrollment = std::dynamic_pointer_cast<DeviceEnrollmentFlow>(flow);
        if (!enrollment) return nullptr;
        return new DeviceEnrollmentWindow(enrollment, [overlay](const std::shared_ptr<DeviceEnrollmentFlow>& shown) {
            auto* screen = new DeviceEnrollmentScreen({.steps = {.flow = shown}, .helperOverlayView = kEnrollmentHelperOverlay});
            addHelperOverlayViews(*screen->engine());
            auto* modifier = new HelperConnectionOverlayModifier(overlay, screen);
            screen->rootContext()->setContextProperty(QStringLiteral("helperOverlay"), modifier);
            // The screen's reason follows the modifier's, which follows the
            // preference and the connection.
            const auto follow = [screen, modifier] {
                using Reason = HelperConnectionOverlayModifier::Reason;
                const auto reason = modifier->reason();
                // Two flags are derived from one reason: disabled gives (false, true),
                // connectionFailed gives (true, false), and another reason gives (true, true).
                screen->setHelperState(reason != Reason::disabled, reason != Reason::connectionFailed);
            };
            // The screen is the context object, so the connection ends with it.
            QObject::connect(modifier, &HelperConnectionOverlayModifier::reasonChanged, screen, follow);
            // The signal reports later changes, so the starting state is passed on by hand.
            follow();
            return screen;
        });
    };
}

} // namespace

// Inside, shell and prefs are references into services, but capturing them by value copies the
// pointers themselves, so the callbacks do not depend on services afterwards. The cache cleaner
// and the host device are used without a check and have to be present. The host's name is looked
// up at each call, so a later change in the registry is seen.
AdvancedPaneOptions liveAdvancedSettingsOptions(const SettingsEnvironment::Services& services) {
    const auto& shell = services.shell;
    const auto& prefs = services.preferences;
    AdvancedPaneOptions options{.hasHelperConnection = shell->hasHelperConnection(),
            .clearAssetCaches = [shell](auto done) { shell->actionsClient()->clearAssetCachesReporting(std::move(done)); },
            .cleanChronoCache = [cleaner = services.widgetCache] { cleaner->cleanChronoCache(); },
            .restartNotificationCenter = [shell](auto done) { shell->restartNotificationCenter(std::move(done)); },
            .prefs = prefs,
            .hostDeviceName =
                [prefs, host = services.hostDevice] { return prefs->deviceDescriptions()->displayName(host->currentHostDevice()); },
            .installer = services.masterSwitch ? services.masterSwitch->installer() : nullptr};
    // Copied only when present, so a missing service does not overwrite what the options start
    // with.
    if (services.alerts) options.alerts = services.alerts;
    // The registry's and battery alerts' writes keep one order with every other settings write.
    if (services.preferenceWriter) options.storeQueue = services.preferenceWriter->queue();
    options.keychain = services.keychain;
    options.helperAutostartEntry = services.helperAutostartEntry;
    if (services.workspace) options.revealFile = [workspace = services.workspace](const std::string& path) { workspace->revealFile(path); };
    return options;
}

// makeUIController, openBluetoothSettings and makeEnrollmentFlow are not set here; the constructor
// of DeviceSettingsController2026 fills them in when they are empty, and its flow maker then uses
// the enrollment services chosen here.
DevicesPaneOptions liveDeviceSettingsOptions(const SettingsEnvironment::Services& services) {
    const auto& shell = services.shell;
    const auto& prefs = services.preferences;
    DevicesPaneOptions options{
        .prefs = prefs,
        .observeClassicClient =
            [shell](std::function<void(DevicesPaneOptions::ClassicClient)> receive) {
                return shell->classicClient()->observe(
                    {WexFoundation::TracksChanges<ShellAppServices::ClassicClient>::ObserverOption::initialize},
                    [receive = std::move(receive)](const ShellAppServices::ClassicClient& client) {
                        // The pane takes the client in a type of its own, so each one is wrapped
                        // before it is passed on.
                        receive(DevicesPaneClassicClient::wrapping(client));
                    });
            },
        // The helper's answer when it shows no window (no display, an
        // unknown device, no helper) is what the user gets.
        .configureBatteryAlerts =
            [shell, knowledge = services.knowledge,
             alerts = services.alerts ? services.alerts : platform::ui::makeMessageBoxAlertPresenter()](
                const WexFoundation::DeviceDescription& description) {
                // The helper works on a device, not a description, so one is derived through the
                // knowledge manager, which therefore has to be present. An empty failure shows
                // nothing; a text is shown as it stands. The message-box presenter standing in for
                // missing alerts is made once, together with the options.
                shell->actionsClient()->configureBatteryAlertsReporting(
                    WexFoundation::deviceFromDescription(description, *knowledge), [alerts](std::optional<std::string> failure) {
                        if (!failure) return;
                        alerts->present({.messageText = *failure,
                                         .buttons = {WexFoundation::LocalizedStrings::loc_OKButtonTitle()},
                                         .style = platform::ui::Alert::Style::critical},
                                        [](int) {});
                    });
            }};
    // Has to be set before enrollmentServices is called below, which copies it. The pane calls it
    // to open the window directly at pairing, and the services wrap it for use within the flow.
    options.makePairMacDeviceStep = [prefs, writer = services.preferenceWriter, host = services.hostDevice,
                                     darkWake = services.darkWake](
                                        const std::shared_ptr<const DeviceEnrollmentServices>& enrollment) {
        return std::make_shared<DeviceEnrollmentPairMacDeviceStep>(
            enrollment,
            MacDevicePairingController::applicationCollaborators(prefs, writer, host, prefs->deviceDescriptions(), darkWake));
    };
    options.enrollmentServices = enrollmentServices(services, options.makePairMacDeviceStep);
    options.knowledge = services.knowledge;
    options.makeEnrollmentWindow = enrollmentWindowMaker(services);
    // Without alerts or a preference writer these two options stay as they are; for an empty
    // storeQueue the pane's constructor takes the pane's background queue.
    if (services.alerts) options.alerts = services.alerts;
    // Removals keep one order with every other settings write.
    if (services.preferenceWriter) options.storeQueue = services.preferenceWriter->queue();
    return options;
}

SettingsPaneOptions livePaneOptions(const SettingsEnvironment::Services& services) {
    // Each function holds its own copy of services and builds a fresh set of options when called,
    // so two devices panes would not share enrollment services or the overlay's queue.
    return {.devices = [services] { return liveDeviceSettingsOptions(services); },
            .advanced = [services] { return liveAdvancedSettingsOptions(services); }};
}

} // namespace Wexlo
