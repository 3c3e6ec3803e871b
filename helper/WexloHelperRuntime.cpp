#include "helper/WexloHelperRuntime.hpp"

#include "helper/HelperAppUpdateBackend.hpp"
#include "helper/HelperAudio.hpp"
#include "helper/HelperDeviceStats.hpp"
#include "helper/HelperHUD.hpp"
#include "helper/Keys/HelperGlobalShortcuts.hpp"
#include "helper/Keys/HelperMediaKeys.hpp"
#include "helper/HelperNowPlaying.hpp"
#include "helper/Intents/HelperIntentHandlers.hpp"
#include "helper/Scripting/HelperScriptingServices.hpp"
#include "helper/Scripting/ScriptingConnection.hpp"
#include "helper/Scripting/WexloScriptingAccessDelegate.hpp"
#include "helper/WidgetHostChild.hpp"

#include "WexUI/Alerts/BatteryAlertsEditor.hpp"
#include "WexUI/Coordinator/HelperActions.hpp"
#include "WexUI/Coordinator/HelperDeviceAssets.hpp"
#include "WexCore/DeviceServices/DeviceFirmwareUpdateChecker.hpp"
#include "WexUI/Qt/BatteryAlertsWindow.hpp"
#include "WexUI/Shell/ChronoCacheCleaner.hpp"
#include "WexUI/Shell/WidgetManagerClient.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexUI/Alerts/BatteryAlertMonitor.hpp"
#include "WexUI/Alerts/BatteryAlertNotifier.hpp"
#include "WexUI/Coordinator/WexServicesCoordinator.hpp"
#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "WexUI/Launch/SettingsAppLauncher.hpp"
#include "WexUI/Notifications/WUIUserNotificationsManager.hpp"
#include "WexUI/Qt/ActionHUDWindow.hpp"
#include "WexUI/Qt/HeadsetContextMenu.hpp"
#include "WexUI/Qt/NowPlayingHUDWindow.hpp"
#include "WexUI/Qt/ProxCardWindow.hpp"
#include "WexUI/Updates/DashboardAppUpdateManager.hpp"
#include "WexCore/Preferences/ActionRegistry.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexCore/SystemState/DNDMonitor.hpp"
#include "WexCore/SystemState/WCDarkWakeStateMonitor.hpp"
#include "WexCore/SystemState/WCSystemStateMonitor.hpp"
#include "WexFoundation/BatteryAlerts/AlertSoundLibrary.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Notifications/SystemNotification.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "feedback-core/FeedbackAPIClient.hpp"
#include "media-key-tap/host/KeyInterceptorHost.hpp"
#include "platform/audio/CanberraSystemSoundPlayer.hpp"
#include "platform/audio/PulseAudioObjectSystem.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/display/LinuxDisplayServices.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/notify/NotifyCenter.hpp"
#include "platform/session/SystemSession.hpp"
#include "platform/usernotifications/FreedesktopNotificationCenter.hpp"
#include "platform/workspace/OpenURL.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCNameHolder.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"
#include "wexlo/BuildSettings.hpp"

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace WexloHelper {

namespace {

// The delegate's client of the media-key agent: gives the keys back and ends the agent at quit.
class HostedKeyInterceptorClient final : public WexUI::KeyInterceptorClient {
public:
    explicit HostedKeyInterceptorClient(std::function<void()> standDown) : standDown_(std::move(standDown)) {}
    void invalidate() override { standDown_(); }

private:
    std::function<void()> standDown_;
};

std::string audioStartFailureText(const std::exception& error) {
    if (const auto* described = dynamic_cast<const WexBase::Error*>(&error)) return described->errorDescription();
    return error.what();
}

} // namespace

struct WexloHelperRuntime::Services {
    Services(Options& options, platform::dispatch::ProcessThreads& threads)
        : threads(threads), say(options.say), exitProcess(options.exitProcess), showsWindows(options.showsWindows),
          coordinator(stores, WexUI::WexServicesCoordinator::Options{
              .replay = std::move(options.replay),
              .say = [say = options.say](const std::string& line) { say(line); },
              .print = options.print,
              .serviceMembers = [this](platform::xpc::XPCExportedObject& object) { addHelperMembers(object); },
              // Without its bus the helper serves nobody: it ends with 1, so
              // that the user manager starts it again on the next bus.
              .serviceLost =
                  [this] {
                      say("lost the session bus: ending");
                      platform::dispatch::postToMain([this] { exitProcess(1); });
                  },
          },
          // A headset's menu is a Qt menu, shown from the main queue (none without a display).
          [](std::vector<WexUI::HeadsetMenuItem> items, std::optional<WexUI::ScreenPoint> at) {
              platform::dispatch::postToMain([items = std::move(items), at] { WexUI::presentHeadsetContextMenu(items, at); });
          },
          // The headset widget shows the routed headset first, with the coordinator's artwork.
          nowPlaying.infoSource(),
          WexUI::HelperZorPodsWidgetSources{.outputRouteAddress = [audio = audio] { return audio->currentOutputRouteAddress(); }},
          nowPlaying.actions(),
          // The proximity card's and the action HUD's windows, made at their first show on the main queue.
          std::make_shared<WexUI::ProxCardWindowPresenter>(), std::make_shared<WexUI::ActionHUDWindowPresenter>(),
          WexUI::HelperCoordinatorMembers{
              .showBatteryAlerts = [this](const WexFoundation::Device& device) { return showBatteryAlerts(device); },
              .clearWidgetCaches = [this](auto done) { clearWidgetCaches(std::move(done)); },
              .assets = {.say = options.say},
          },
          // Every headset connection: connected and routed in one step.
          headsetConnection(audio)),
          delegate(HelperAppDelegate::Options{
              .launchContext = options.launchContext,
              .startCoordinator = [this] { startCoordinator(); },
              .prepareForPotentialAppTermination = [this] { coordinator.prepareForPotentialAppTermination(); },
              .hasHandledEnableHelperDeepLink = [this] {
                  return coordinator.widgetDeepLinkHandler().hasHandledEnableHelperDeepLink();
              },
              .standardBool = [](std::string_view key) { return platform::defaults::Defaults::standard().boolForKey(key); },
              .groupBool = [](std::string_view key) { return WexFoundation::wexloGroupDefaults().boolForKey(key); },
              .alerts = options.alerts,
              .exitProcess = options.exitProcess,
              .say = options.say,
              .activateUserNotifications = [this] { notifications.activate(); },
              .loadFocusFilterState = [] { WexUI::FocusFilterState::loadCurrent(WexFoundation::wexloGroupDefaults()); },
              .updateBackend = std::make_shared<HelperAppUpdateBackend>(
                  [client = TellkitCore::FeedbackAPIClient::makeForThisBuild()](auto completion) {
                      client->checkForUpdates(std::move(completion));
                  }),
              .updateNotifier = std::make_shared<WexUI::DashboardAppUpdateManager>(),
              .isAutomaticallyCheckForUpdatesEnabled =
                  [preferences = stores.preferences] { return preferences->isAutomaticallyCheckForUpdatesEnabled().wrappedValue(); },
              .observeAutomaticallyCheckForUpdates =
                  [preferences = stores.preferences](std::function<void(bool)> changed) {
                      return preferences->isAutomaticallyCheckForUpdatesEnabled().observe(
                          {}, std::move(changed));
                  },
              .launchSettings = [this](std::function<void(bool)> completion) { settingsLauncher.launch(std::move(completion)); },
              .openURL = [worker = threads.makeQueue("OpenURL")](const std::string& url) {
                  (void)platform::workspace::openURL(url, worker);
              },
              .webHost = wexlo::build::webHost,
              .systemAssist = std::make_shared<WexUI::SystemAssistClient>(),
              .keyInterceptor = std::make_shared<HostedKeyInterceptorClient>([this] { standDownMediaKeys(); }),
          }),
          showActionHUD(options.showActionHUD
                            ? std::move(options.showActionHUD)
                            : [this](WexCore::ActionHUDTriggerEvent event, double level) {
                                  (void)hud.showActionHUD(event, {.level = level, .muted = level <= 0});
                              }) {}

    // The media keys follow the preferences once the helper serves.
    void startMediaKeys() {
        const auto preferences = stores.preferences;
        const WexBase::UnfairLockGuard guard(mediaKeysLock);
        if (!preferences || mediaKeysStoodDown || mediaKeys) return;
        mediaKeys.emplace(HelperMediaKeys::Options{
            .host = keyInterceptor,
            .hideNativeHUD = std::shared_ptr<WexFoundation::SettingsKeyBacked<bool>>(
                preferences, &preferences->isHideNativeVolumeHUDEnabled()),
            .disabledEvents = std::shared_ptr<WexFoundation::SettingsKeyBacked<std::vector<WexCore::ActionHUDTriggerEvent>>>(
                preferences, &preferences->disabledActionHUDTriggerEvents()),
            .audio = platform::audio::PulseAudioObjectSystem::make(),
            .displays = display,
            .showHUD = showActionHUD,
            .say = say,
        });
        mediaKeys->start();
    }

    // The Shortcuts pane's shortcuts, bound through the desktop portal; each
    // runs its registered action. Once the helper serves.
    void startGlobalShortcuts() {
        const auto preferences = stores.preferences;
        const WexBase::UnfairLockGuard guard(globalShortcutsLock);
        if (!preferences || globalShortcutsStopped || globalShortcuts) return;
        globalShortcuts.emplace(HelperGlobalShortcuts::Options{
            .shortcuts = std::shared_ptr<WexFoundation::SettingsKeyBacked<HelperGlobalShortcuts::ShortcutList>>(
                preferences, &preferences->keyboardShortcuts()),
            .runAction = [this](const std::string& identifier) { (void)coordinator.automationService().run(identifier); },
            .say = say,
        });
        globalShortcuts->start();
    }

    void stopGlobalShortcuts() {
        HelperGlobalShortcuts* shortcuts = nullptr;
        {
            const WexBase::UnfairLockGuard guard(globalShortcutsLock);
            globalShortcutsStopped = true;
            if (globalShortcuts) shortcuts = &*globalShortcuts;
        }
        if (shortcuts) shortcuts->stop();
    }

    // Gives the keys back to the desktop and ends the agent for good (the
    // host's bound: about two seconds); at quit and at the runtime's stop.
    // Nothing is held while it waits: the host's end may wait for the main queue.
    void standDownMediaKeys() {
        HelperMediaKeys* keys = nullptr;
        {
            const WexBase::UnfairLockGuard guard(mediaKeysLock);
            mediaKeysStoodDown = true;
            if (mediaKeys) keys = &*mediaKeys;
        }
        if (keys) keys->standDown();
        keyInterceptor->invalidate();
    }

    // Serves under the helper's name on a thread of its own: the feeds'
    // start waits for work on the main queue, where the delegate runs. A name
    // held by another process ends this one with 0 (the user manager must not
    // start it again, and it never queues for the name); another failure to
    // serve with 1.
    void startCoordinator() {
        starter = std::jthread([this] {
            try {
                startDeviceChangeConsumers();
                coordinator.start();
                announceMenuExtraWhenReady(false, true);
                // Started from the main thread, which lives as long as the
                // process: the child's end-with-parent follows the thread that
                // started it.
                if (widgetHost) platform::dispatch::postToMain([this] { widgetHost->start(); });
                // The agent reaches the helper through its served name: only now.
                startMediaKeys();
                startScripting();
                startGlobalShortcuts();
                startAudio();
            } catch (const platform::xpc::XPCError& error) {
                const auto& name = WexFoundation::XPCServiceID::WexloHelper().name();
                const auto holder = platform::xpc::busNameHolder(name, std::chrono::seconds(2));
                say(holder ? name + " is held by process " + std::to_string(holder->processID) + " (" +
                                 holder->executablePath.string() + "): another helper runs; this one ends"
                           : "cannot serve " + name + ": " + error.errorDescription());
                platform::dispatch::postToMain([this, status = holder ? 0 : 1] { exitProcess(status); });
            }
        });
    }

    // The audio side, once the feeds run; without it the rest runs on.
    void startAudio() {
        try {
            audio->activate();
        } catch (const std::exception& error) {
            return say("audio routing is off: " + audioStartFailureText(error));
        }
        const auto& preferences = stores.preferences;
        const auto changed = [audio = audio] { audio->inputLockSettingsChanged(); };
        const WexBase::UnfairLockGuard guard(inputLockLock);
        if (inputLockStopped) return;
        inputLockObservations.push_back(preferences->audioDeviceInputLockEnabled().observeAfterChange(changed));
        inputLockObservations.push_back(preferences->inputLockedAudioDeviceUID().observeAfterChange(changed));
        inputLockObservations.push_back(preferences->secondaryInputLockedAudioDeviceUID().observeAfterChange(changed));
    }

    void stopInputLockObservations() {
        std::vector<WexBase::Cancellable> observations;
        {
            const WexBase::UnfairLockGuard guard(inputLockLock);
            inputLockStopped = true;
            observations = std::move(inputLockObservations);
        }
    }

    // The battery alerts and the statistics take every change of a live
    // device from the coordinator's start on. The alert storage follows
    // other programs' changes once activated (activation runs the legacy
    // migration into an empty list once).
    void startDeviceChangeConsumers() {
        const auto preferences = stores.preferences;
        preferences->batteryAlerts()->activate();
        if (!batteryAlerts || !systemState) return;
        stats = WexStats::DeviceStatsClient::create(
            std::make_shared<LiveDevicesStatsSnapshots>(coordinator.deviceFeed()), std::nullopt,
            helperStatsClientOptions(preferences, [monitor = &*systemState](std::function<void(const bool&)> handler) {
                return monitor->observeComputerSleepState(std::move(handler));
            }));
        deviceChanges = coordinator.deviceChanges().sink(
            [alerts = &*batteryAlerts, stats = stats](const WexUI::DeviceChange& change) {
                alerts->deviceChanged(change);
                recordDeviceChange(*stats, change);
            });
    }

    // Alerts wait while the system state keeps alerts off the screen (sleep,
    // display off, lock, lock screen, screen saver), while Do Not Disturb is
    // on and while the focus filter switches battery alerts off; each
    // follows its source from here on. On the main queue, where the system
    // state is made and published.
    void followAlertHolds() {
        using Hold = WexUI::BatteryAlertMonitor::Hold;
        doNotDisturb.emplace(session);
        darkWake.emplace(session);
        systemState.emplace(session, *doNotDisturb, *darkWake);
        auto& alerts = batteryAlerts.emplace(WexUI::BatteryAlertMonitor::Options{
            .configuration = WexUI::storedBatteryAlertConfigurations(
                stores.preferences->batteryAlerts(), stores.registry),
            .present = [this](const WexUI::BatteryAlert& alert) { alertNotifier.present(alert); },
        });
        suppressionObservation = systemState->observeSuppressionState([&alerts](const WexCore::SuppressionState& state) {
            alerts.setHeld(Hold::systemState, !state.isEmpty());
        });
        doNotDisturbObservation = systemState->observeDoNotDisturbState(
            [&alerts](const bool& enabled) { alerts.setHeld(Hold::doNotDisturb, enabled); });
        alerts.setHeld(Hold::systemState, !systemState->currentSystemSuppressionState().isEmpty());
        alerts.setHeld(Hold::doNotDisturb, systemState->isDoNotDisturbEnabled());
        const auto followFocusFilter = [&alerts] {
            WexUI::FocusFilterState::loadCurrent(WexFoundation::wexloGroupDefaults());
            alerts.setHeld(Hold::focusFilter, WexUI::FocusFilterState::current().disableBatteryAlerts);
        };
        try {
            focusFilterObservation = WexFoundation::SystemNotification::make(
                std::string(WexUI::FocusFilterState::notificationName), platform::dispatch::mainQueue(),
                std::function<void()>(followFocusFilter), platform::notify::NotifyCenter::openUserCenter());
            focusFilterObservation->activate();
        } catch (const WexBase::Error& error) {
            say("the focus filter is not followed: " + error.errorDescription());
        }
        followFocusFilter();
    }

    // The battery-alert window of a device, built here from the stored
    // configuration and shown on the main queue; why not, when it cannot be.
    WexBase::Outcome<void> showBatteryAlerts(const WexFoundation::Device& device) {
        using WexUI::DeviceActionsDomain;
        if (!showsWindows) {
            return DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered,
                                              "The helper runs without a display, so it shows no battery alerts window.");
        }
        const auto& registry = stores.registry;
        const auto& knowledge = stores.knowledge;
        const auto& preferences = stores.preferences;
        auto made = WexUI::BatteryAlertsEditor::make(device, *registry, *knowledge, preferences->batteryAlerts());
        if (const auto* reason = std::get_if<std::string>(&made)) {
            return DeviceActionsDomain::error(DeviceActionsDomain::Code::invalidRequest, *reason);
        }
        platform::dispatch::postToMain([this, editor = std::get<WexUI::BatteryAlertsEditor>(std::move(made))]() mutable {
            (void)batteryAlertWindows.show(std::move(editor));
        });
        return {};
    }

    // The widget host keeps each widget's last entry in its cache folder:
    // emptied here, then the host (when it runs) reloads every timeline so
    // that nothing it holds in memory outlives the clearing. On a worker.
    void clearWidgetCaches(std::function<void(WexBase::Outcome<void>)> done) {
        WexFoundation::Task<>::start([done = std::move(done)] {
            try {
                WexUI::ChronoCacheCleaner().cleanChronoCache();
            } catch (const WexBase::Error& error) {
                return done(WexUI::DeviceActionsDomain::error(WexUI::DeviceActionsDomain::Code::failed, error.errorDescription()));
            }
            (void)WexUI::WidgetManagerClient({}).resetWidgets();
            done({});
        });
    }

    // DashboardMenuExtraInstalled, once: when the tray is up (or there is
    // none) and the helper serves its name, whichever comes last.
    void announceMenuExtraWhenReady(bool trayReady, bool nowServing) {
        {
            WexBase::UnfairLockGuard guard(menuExtraLock);
            menuExtraReady = menuExtraReady || trayReady;
            serving = serving || nowServing;
            if (!menuExtraReady || !serving || menuExtraAnnounced) return;
            menuExtraAnnounced = true;
        }
        try {
            coordinator.emitSignal("DashboardMenuExtraInstalled");
        } catch (const platform::xpc::XPCError& error) {
            say("DashboardMenuExtraInstalled was not sent: " + error.errorDescription());
        }
    }

    // Scripts reach the helper once it runs; without its name the helper
    // runs on, without scripting.
    void startScripting() {
        auto classicClient = coordinator.classicClient();
        if (!classicClient) return say("scripting is off: the device feeds are down");
        // Active storage follows other programs' changes; activation runs the
        // legacy migration into an empty list once.
        const auto batteryAlerts = stores.preferences->batteryAlerts();
        batteryAlerts->activate();
        try {
            scriptingDevices.emplace(HelperScriptingServices::Collaborators{
                .feed = coordinator.deviceFeed(),
                .registry = stores.registry,
                .knowledge = stores.knowledge,
                .classicClient = std::move(classicClient),
                .deviceActions = coordinator.deviceActions(),
                .favoriteHeadset = [this] { return coordinator.resolveFavoriteHeadset(); },
                .nearestHeadset = [this] { return coordinator.resolveNearestHeadset(); },
                .runAction = [this](std::string_view identifier) {
                    (void)coordinator.automationService().run(std::string(identifier));
                },
                .batteryAlerts = batteryAlerts,
                .audioInputLockEnabled =
                    [preferences = stores.preferences] { return preferences->audioDeviceInputLockEnabled().wrappedValue(); },
                .desktopWidgetsFloating = [this] { return coordinator.automationService().areDesktopWidgetsFloating(); },
                .audio = scriptAudio(audio),
            });
            scriptingDevices->addTo(scripting);
            addRunIntentMethod(scripting, intents);
            scripting.start();
        } catch (const platform::xpc::XPCError& error) {
            say("scripting is off: " + error.errorDescription());
        }
    }

    // One action for every action identifier, in the coordinator's registry,
    // on the main queue. The actions run on the automation service's workers
    // and may outlast the runtime's stop: they hold what they use, weakly
    // where the coordinator owns it.
    void registerActions() {
        registerIntents();
        using Outcome = WexUI::HelperActionCollaborators::Outcome;
        using ActionCode = WexUI::HelperActionsDomain::Code;
        const auto preferences = stores.preferences;
        WexUI::registerHelperActions(
            *coordinator.actions(),
            {
                .showProxCard = showProxCard,
                .deviceActions = coordinator.deviceActions(),
                .liveDevices = [feed = coordinator.deviceFeed()] { return feed->allDevices(); },
                .nextListeningMode =
                    [classic = std::weak_ptr(coordinator.classicClient())](const WexFoundation::WCBluetoothAddress& address) {
                        const auto client = classic.lock();
                        if (!client) throw WexBase::Error("The Bluetooth classic client has ended.");
                        const auto device = client->classicDevice(address);
                        if (!device) throw WexBase::Error("The Bluetooth headset is unavailable.");
                        const auto current = client->fetchCurrentListeningMode(*device);
                        const auto next = device->nextListeningModeInCycle(current);
                        if (next == current) throw WexBase::Error("The headset has no other listening mode to switch to.");
                        return next;
                    },
                .display = display,
                .toggleMicInput = [audio = audio](const WexFoundation::WCBluetoothAddress& address) { audio->toggleMicInput(address); },
                .toggleSpatialAudioMode = [audio = audio] { audio->toggleSpatialAudioMode(); },
                .audioInputLock = preferences ? std::shared_ptr<WexFoundation::SettingsKeyBacked<bool>>(
                                                    preferences, &preferences->audioDeviceInputLockEnabled())
                                              : nullptr,
                .openSettingsLink =
                    [launcher = std::make_shared<WexUI::SettingsAppLauncher>(WexUI::SettingsAppLauncher::Options{})](
                        std::string_view link, std::function<void(bool)> started) { launcher->open(link, std::move(started)); },
                .showDesktopWidgets = [host = std::weak_ptr(widgetHost)]() -> Outcome {
                    const auto widgets = host.lock();
                    if (!widgets) {
                        return WexUI::HelperActionsDomain::error(
                            ActionCode::notRunning, "The helper runs without its widget host, so it has no desktop widgets to show.");
                    }
                    // Started again on the main thread, as at launch: the host's end with
                    // the helper follows the thread that started it.
                    auto running = std::make_shared<std::promise<bool>>();
                    auto answer = running->get_future();
                    platform::dispatch::postToMain([widgets, running] { running->set_value(widgets->restartIfEnded()); });
                    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready || !answer.get()) {
                        return WexUI::HelperActionsDomain::error(ActionCode::notRunning,
                                                                 "The widget host that shows the desktop widgets is not running.");
                    }
                    return {};
                },
                .showActionHUD = [weak = std::weak_ptr(hud.actionHUD())](WexCore::ActionHUDTriggerEvent event,
                                                                         WexUI::ActionHUDValue value) {
                    if (const auto actionHUD = weak.lock()) (void)actionHUD->show(event, std::move(value));
                },
                .showNowPlayingHUD = [weak = std::weak_ptr(hud.nowPlayingHUD())]() -> Outcome {
                    const auto nowPlayingHUD = weak.lock();
                    if (!nowPlayingHUD) return WexUI::HelperActionsDomain::error(ActionCode::notRunning, "The helper's Now Playing HUD has ended.");
                    // Its one reason not to show: nothing plays.
                    if (auto reason = nowPlayingHUD->show()) return WexUI::HelperActionsDomain::error(ActionCode::nothingToShow, *reason);
                    return {};
                },
            });
    }

    // The intent handlers, in the process's intents registry, over the live
    // devices, the registry's names and the device actions.
    void registerIntents() {
        // The firmware service is asked only where the build names a host of its own.
        const std::string firmwareService = std::string("https://") + wexlo::build::firmwareHost + "/v2";
        const auto& preferences = stores.preferences;
        const auto& knowledge = stores.knowledge;
        if (WexUI::HelperDeviceAssets::isConfiguredServer(firmwareService) && preferences && knowledge) {
            firmware = std::make_shared<WexCore::DeviceFirmwareUpdateChecker>(preferences, knowledge,
                                                                              WexCore::DeviceFirmwareUpdateChecker::Options{});
        }
        intentRegistrations = registerHelperIntentHandlers(
            *intents, {
                          .liveDevices = [feed = coordinator.deviceFeed()] { return feed->allDevices(); },
                          .displayName =
                              [registry = stores.registry](const WexFoundation::Device& device) {
                                  return registry->displayName(device);
                              },
                          .deviceActions = coordinator.deviceActions(),
                          .display = display,
                          .latestFirmwareVersion = firmware ? latestFirmwareVersion() : nullptr,
                          .audio = scriptAudio(audio),
                      });
    }

    // The firmware service's latest version of a model; none on any failure.
    std::function<void(const std::string&, std::function<void(std::optional<std::string>)>)> latestFirmwareVersion() {
        return [checker = std::weak_ptr(firmware)](const std::string& model, std::function<void(std::optional<std::string>)> done) {
            const auto strong = checker.lock();
            if (!strong) return done(std::nullopt);
            strong->fetchLatestFirmwareVersion(model, [done](auto answer) {
                const auto* response = std::get_if<WexCore::DeviceFirmwareUpdateLatestVersionResponse>(&answer);
                done(response ? std::optional(response->version) : std::nullopt);
            });
        };
    }

    // The helper's own members beside the feeds' on its bus object; the XPC
    // layer has checked each caller (same user, a program of this
    // installation). Calls are handled on the main queue, where the delegate runs.
    void addHelperMembers(platform::xpc::XPCExportedObject& object) {
        object.handleOneWay("shellAppWillRestartHelper", [this](platform::xpc::XPCMessage&) {
            platform::dispatch::postToMain([this] { delegate.shellAppWillRestartHelper(); });
        });
        keyInterceptor->addMembers(object);
    }

    // The runtime's, made before and stopped after everything here.
    platform::dispatch::ProcessThreads& threads;
    const std::function<void(std::string_view)> say;
    const std::function<void(int)> exitProcess;
    const bool showsWindows;
    // The battery-alert windows, one per device, on the main queue.
    WexUI::BatteryAlertsWindowPresenter batteryAlertWindows;
    WexBase::UnfairLock menuExtraLock;
    bool menuExtraReady WEX_GUARDED_BY(menuExtraLock) = false;
    bool serving WEX_GUARDED_BY(menuExtraLock) = false;
    bool menuExtraAnnounced WEX_GUARDED_BY(menuExtraLock) = false;
    // The audio side (the router on the sound server), activated after the
    // feeds start and stopped before them; shared with work it may outlast.
    // The classic client sets listening modes for the router's route requests.
    // The audio input lock follows the preferences; its putting the input
    // back raises the HUD event audioInputLock with the device's name.
    const std::shared_ptr<HelperAudio> audio = std::make_shared<HelperAudio>(HelperAudio::Options{
        .say = say,
        .listeningModes = [this]() -> std::shared_ptr<WexFoundation::DeviceListeningModeController> {
            return coordinator.classicClient();
        },
        // Read at each call: the stores are made after the audio side.
        .inputLockSettings = [this]() -> HelperInputLock::Settings {
            const auto& preferences = stores.preferences;
            return {.enabled = preferences->audioDeviceInputLockEnabled().wrappedValue(),
                    .primary = preferences->inputLockedAudioDeviceUID().wrappedValue(),
                    .secondary = preferences->secondaryInputLockedAudioDeviceUID().wrappedValue()};
        },
        .inputLockRestored =
            [this](const std::string& name) {
                (void)hud.showActionHUD(WexCore::ActionHUDTriggerEvent::audioInputLock, {.text = name});
            },
    });
    // The input lock's preferences, followed while the audio side runs.
    WexBase::UnfairLock inputLockLock;
    std::vector<WexBase::Cancellable> inputLockObservations WEX_GUARDED_BY(inputLockLock);
    bool inputLockStopped WEX_GUARDED_BY(inputLockLock) = false;
    // Before the coordinator, whose device actions read it; it goes last.
    HelperNowPlaying nowPlaying;
    // The stores, which everything below reads through what it is handed;
    // the device knowledge is installed as the catalogue of mobile device
    // classes (value records decoded anywhere in the process ask it).
    WexCore::ProcessStores stores;
    WexBase::SharedInstance<WexFoundation::DeviceKnowledgeManager>::ScopedOverride installedKnowledge =
        WexFoundation::DeviceKnowledgeManager::sharedInstance().install(stores.knowledge);
    // 1.
    WexUI::WexServicesCoordinator coordinator;
    // The HUDs: the coordinator's action HUD and the Now Playing HUD over the
    // center, whose window is made at its first show on the main queue.
    // hud.showActionHUD(event, value) is where a volume or brightness change
    // that the helper applies raises its HUD (the media keys' presses).
    HelperHUD hud{coordinator.actionHUD(), nowPlaying.center(), std::make_shared<WexUI::NowPlayingHUDWindowPresenter>(),
                  stores.preferences};
    // The display's features, for the media keys' brightness and the actions' night light and theme.
    const std::shared_ptr<platform::display::DisplayServices> display =
        std::make_shared<platform::display::LinuxDisplayServices>(platform::display::LinuxDisplayOptions{});
    // The host of the media-key agent on the helper's server; the media keys
    // (made at launch) hand it the keys to take and apply its presses.
    const std::shared_ptr<KeyInterceptor::KeyInterceptorHost> keyInterceptor = KeyInterceptor::KeyInterceptorHost::make({
        .exportObject = [this](auto object) { return coordinator.exportObject(std::move(object)); },
        .clients = [this] { return coordinator.clients(); },
    });
    // Made once, then only used: the pointers taken under the lock stay good.
    WexBase::UnfairLock mediaKeysLock;
    std::optional<HelperMediaKeys> mediaKeys WEX_GUARDED_BY(mediaKeysLock);
    bool mediaKeysStoodDown WEX_GUARDED_BY(mediaKeysLock) = false;
    WexBase::UnfairLock globalShortcutsLock;
    std::optional<HelperGlobalShortcuts> globalShortcuts WEX_GUARDED_BY(globalShortcutsLock);
    bool globalShortcutsStopped WEX_GUARDED_BY(globalShortcutsLock) = false;
    // What the launch steps, the menu's actions and the battery alerts use.
    const std::shared_ptr<platform::usernotifications::UserNotificationCenter> notificationCenter =
        std::make_shared<platform::usernotifications::FreedesktopNotificationCenter>(
            platform::usernotifications::FreedesktopNotificationCenter::Options{
                .desktopId = WexBase::BuildIdentity::identifier("Wexlo"), .iconName = wexlo::build::iconName});
    WexUI::WUIUserNotificationsManager notifications{{.center = notificationCenter}};
    // The battery alerts: shown as desktop notifications, their sounds played
    // through libcanberra from the installed sound library.
    const std::shared_ptr<WexFoundation::AlertSoundLibrary> alertSounds = std::make_shared<WexFoundation::AlertSoundLibrary>(
        WexFoundation::AlertSoundLibrary::installedLocations(), std::make_shared<platform::audio::CanberraSystemSoundPlayer>());
    WexUI::BatteryAlertNotifier alertNotifier{{
        .center = notificationCenter,
        .playSound = [sounds = alertSounds](const WexFoundation::AlertSound& sound) { sounds->play(sound); },
    }};
    // Made at launch; fed from the coordinator's start on.
    std::optional<WexUI::BatteryAlertMonitor> batteryAlerts;
    WexUI::SettingsAppLauncher settingsLauncher{{}};
    // 2.
    HelperAppDelegate delegate;
    std::jthread starter;
    // The process's intents: their handlers, run by scripting's "RunIntent".
    const std::shared_ptr<platform::intents::IntentHandlerRegistry> intents = platform::intents::IntentHandlerRegistry::make();
    std::vector<WexBase::Cancellable> intentRegistrations;
    // The firmware service's client of the intents; none without a configured service.
    std::shared_ptr<WexCore::DeviceFirmwareUpdateChecker> firmware;
    // 3. The scripting gate with its delegate, attached before launch.
    std::shared_ptr<WexloScriptingAccessDelegate> scriptingDelegate = std::make_shared<WexloScriptingAccessDelegate>(
        [preferences = stores.preferences] { return preferences->scriptingEnabled().wrappedValue(); });
    ScriptingAccessGate scriptingGate;
    // The device methods; they outlive the connection's calls.
    std::optional<HelperScriptingServices> scriptingDevices;
    // Its connection: every call passes the gate before it is decoded.
    ScriptingConnection scripting{scriptingGate};
    // 4. logind's power-off announcement, delivered on the main queue.
    std::shared_ptr<platform::session::SystemSession> session = platform::session::SystemSession::make();
    WexBase::Cancellable shutdownObservation;
    // The system state (made on the main queue at launch) and what the
    // battery alerts follow of it; the monitor goes before its two sources.
    std::optional<WexCore::DNDMonitor> doNotDisturb;
    std::optional<WexCore::WCDarkWakeStateMonitor> darkWake;
    std::optional<WexCore::WCSystemStateMonitor> systemState;
    WexBase::Cancellable suppressionObservation;
    WexBase::Cancellable doNotDisturbObservation;
    std::shared_ptr<WexFoundation::SystemNotification> focusFilterObservation;
    // The statistics client observes the computer's sleep: it goes before the system state.
    std::shared_ptr<WexStats::DeviceStatsClient> stats;
    WexBase::Cancellable deviceChanges;
    const std::function<void(WexCore::ActionHUDTriggerEvent, double)> showActionHUD;
    // 5. Shared with the desktop-widgets action, which may still run while the runtime ends.
    std::shared_ptr<WidgetHostChild> widgetHost;
    // What the ShowProxCard action calls: the coordinator's card for the
    // nearest live device (the controller hands the window to its queue).
    std::function<bool()> showProxCard = [this] {
        const auto card = coordinator.proxCard();
        return card && card->showNearest();
    };
};

WexloHelperRuntime::WexloHelperRuntime(Options options) : services_(std::make_unique<Services>(options, threads_)) {
    auto& services = *services_;
    services.scriptingGate.setDelegate(services.scriptingDelegate);
    if (!options.widgetHost.empty()) {
        services.widgetHost =
            std::make_shared<WidgetHostChild>(WidgetHostChild::Options{.executable = options.widgetHost, .say = options.say});
    }
    services.shutdownObservation = services.session->observe([&services](const platform::session::SessionEvent& event) {
        const auto* shutdown = std::get_if<platform::session::SessionEvent::PrepareForShutdown>(&event.change);
        // Delivered on the main queue, where the delegate runs.
        if (shutdown && shutdown->start) services.delegate.receivedShutdownNotification();
    });
}

WexloHelperRuntime::~WexloHelperRuntime() { (void)stop(); }

HelperAppDelegate& WexloHelperRuntime::delegate() { return services_->delegate; }

void WexloHelperRuntime::menuExtraShown() { services_->announceMenuExtraWhenReady(true, false); }

const ScriptingAccessGate& WexloHelperRuntime::scriptingGate() const { return services_->scriptingGate; }

std::shared_ptr<WexCore::LiveDevicesStore> WexloHelperRuntime::liveDevices() const {
    return services_->coordinator.liveDevices();
}

void WexloHelperRuntime::launch() {
    services_->registerActions();
    services_->followAlertHolds();
    services_->delegate.applicationWillFinishLaunching();
    services_->delegate.applicationDidFinishLaunching();
    services_->nowPlaying.activate();
    services_->hud.activate();
}

bool WexloHelperRuntime::stop() {
    if (!services_) return true;
    // The power-off observation and the scripting calls first: what they
    // posted runs before the coordinator's stop has drained the main queue.
    services_->shutdownObservation.cancel();
    services_->scripting.stop();
    // The widget host asks the helper for timelines: it ends before the server.
    if (services_->widgetHost) (void)services_->widgetHost->stop();
    // The agent goes before the server it reaches the helper through.
    services_->standDownMediaKeys();
    if (services_->starter.joinable()) services_->starter.join();
    // No shortcut runs an action from here on.
    services_->stopGlobalShortcuts();
    // The battery alerts' sources, then the device changes, before the feeds stop.
    if (services_->focusFilterObservation) services_->focusFilterObservation->invalidate();
    services_->suppressionObservation.cancel();
    services_->doNotDisturbObservation.cancel();
    services_->deviceChanges.cancel();
    // The Now Playing HUD's feed from the center.
    services_->hud.stop();
    services_->intentRegistrations.clear();
    // The audio router before the feeds, the input lock's preferences before it.
    services_->stopInputLockObservations();
    services_->audio->stop();
    if (!services_->coordinator.stop()) {
        // Its holder may still reach what the coordinator built: those stay.
        (void)services_.release();
        return false;
    }
    services_.reset();
    threads_.stop();
    return true;
}

} // namespace WexloHelper
