#include "helper/Runtime/WexloHelperRuntime.hpp"

#include "helper/App/HelperAppUpdateBackend.hpp"
#include "helper/App/OnboardingDashboardRequest.hpp"
#include "helper/NowPlaying/HelperNowPlaying.hpp"
#include "helper/Runtime/AudioAndKeysPart.hpp"
#include "helper/Runtime/DeviceChangeConsumersPart.hpp"
#include "helper/Runtime/FeedsAndStorePart.hpp"
#include "helper/Runtime/HostSwapPart.hpp"
#include "helper/Runtime/ScriptingAndIntentsPart.hpp"
#include "helper/Runtime/TrayPart.hpp"
#include "helper/Runtime/WindowsAndHUDsPart.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Host/HelperQuitMark.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Version/ReleaseTrain.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "WexUI/Launch/SettingsAppLauncher.hpp"
#include "WexUI/Qt/LinkOpenFailedAlert.hpp"
#include "WexUI/Updates/DashboardAppUpdateManager.hpp"
#include "feedback-core/FeedbackAPIClient.hpp"
#include "media-key-tap/host/KeyInterceptorHost.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/posix/CurrentProcess.hpp"
#include "platform/session/SystemSession.hpp"
#include "platform/usernotifications/FreedesktopNotificationCenter.hpp"
#include "platform/workspace/OpenURL.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCNameHolder.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "wexlo/BuildSettings.hpp"

#include <QString>
#include <QUrl>

#include <chrono>
#include <string>
#include <thread>

namespace WexloHelper {

namespace {

// The help document installed with the settings application, at its start.
std::string helpDocumentURL() {
    const auto path = WexFoundation::Bundle::installed("Wexlo")->resourceDirectory() / "Documentation" / "Help.html";
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded).toStdString() + "#help";
}

// The delegate's client of the media-key agent: gives the keys back and ends the agent at quit.
class HostedKeyInterceptorClient final : public WexUI::KeyInterceptorClient {
public:
    explicit HostedKeyInterceptorClient(std::function<void()> standDown) : standDown_(std::move(standDown)) {}
    void invalidate() override { standDown_(); }

private:
    std::function<void()> standDown_;
};

} // namespace

// The parts in the order they are made, each from the ones before it; the
// callbacks an earlier part is given reach a later one only once it runs.
struct WexloHelperRuntime::Services {
    Services(Options& options, platform::dispatch::ProcessThreads& threads)
        : threads(threads), say(options.say), exitProcess(options.exitProcess), nowServing(options.nowServing),
          feedsAndStore(WexCore::DeviceFeedsHost::Options{
              .replay = std::move(options.replay),
              .say = [say = options.say](const std::string& line) { say(line); },
              .print = options.print,
              .serviceMembers = [this](platform::xpc::XPCExportedObject& object) { addMembers(object); },
              // Without its bus the helper serves nobody: it ends with 1, so
              // that the user manager starts it again on the next bus.
              .serviceLost =
                  [this] {
                      say("lost the session bus: ending");
                      platform::dispatch::postToMain([this] { exitProcess(1); });
                  },
          }),
          audioAndKeys(feedsAndStore,
                       {
                           .say = options.say,
                           .showActionHUD = options.showActionHUD
                                                ? std::move(options.showActionHUD)
                                                : [this](WexCore::ActionHUDTriggerEvent event, double level) {
                                                      (void)windows.hud().showActionHUD(event, {.level = level, .muted = level <= 0});
                                                  },
                           // The input lock's putting the input back raises the HUD event audioInputLock with the device's name.
                           .inputLockRestored =
                               [this](const std::string& name) {
                                   (void)windows.hud().showActionHUD(WexCore::ActionHUDTriggerEvent::audioInputLock, {.text = name});
                               },
                           .runAction =
                               [this](const std::string& identifier) {
                                   (void)deviceChanges.coordinator().automationService().run(identifier);
                               },
                       }),
          deviceChanges(feedsAndStore, audioAndKeys, nowPlaying,
                        {
                            .say = options.say,
                            .members =
                                {
                                    .showBatteryAlerts = [this](const WexFoundation::Device& device) {
                                        return windows.showBatteryAlerts(device);
                                    },
                                    .clearWidgetCaches = &WindowsAndHUDsPart::clearWidgetCaches,
                                    .assets = {.say = options.say},
                                    .widgetHostNeeded = [this](std::function<void()> ready) {
                                        windows.widgetHostNeeded(std::move(ready));
                                    },
                                },
                            .showsWindows = options.showsWindows,
                        }),
          scripting(feedsAndStore, audioAndKeys, deviceChanges, options.say, options.showsWindows),
          windows(feedsAndStore, audioAndKeys, deviceChanges, nowPlaying,
                  {.say = options.say,
                   .showsWindows = options.showsWindows,
                   .widgetHost = options.widgetHost,
                   .showHostSwapPicker = [this] { return hostSwap.showPicker(); }}),
          tray(feedsAndStore, options.say),
          hostSwap(feedsAndStore, deviceChanges, options.say, options.showsWindows),
          updateAnnouncements(std::make_shared<WexUI::DashboardAppUpdateManager>(WexUI::DashboardAppUpdateManager::Options{
              .center = std::make_shared<platform::usernotifications::FreedesktopNotificationCenter>(
                  platform::usernotifications::FreedesktopNotificationCenter::Options{
                      .desktopId = WexBase::BuildIdentity::identifier("Wexlo"), .iconName = wexlo::build::iconName}),
              .releasePageURL = WexFoundation::releaseNotesURL(WexFoundation::currentReleaseTrain()),
              .openURL = [worker = threads.makeQueue("OpenReleasePage")](const std::string& url) {
                  (void)platform::workspace::openURL(url, worker);
              },
          })),
          delegate(HelperAppDelegate::Options{
              .launchContext = options.launchContext,
              .startCoordinator = [this] { startServing(); },
              .prepareForPotentialAppTermination = [this] { deviceChanges.coordinator().prepareForPotentialAppTermination(); },
              .hasHandledEnableHelperDeepLink = [this] {
                  return deviceChanges.coordinator().widgetDeepLinkHandler().hasHandledEnableHelperDeepLink();
              },
              .standardBool = [](std::string_view key) { return platform::defaults::Defaults::standard().boolForKey(key); },
              .groupBool = [](std::string_view key) { return WexFoundation::wexloGroupDefaults().boolForKey(key); },
              .alerts = options.alerts,
              .exitProcess = options.exitProcess,
              .whyNoRestart = [] { return HelperAppDelegate::whyProgramCannotStart(platform::posix::currentProgramPath()); },
              .markQuitByUser = [] { (void)WexFoundation::HelperQuitMark::set(); },
              .say = options.say,
              .activateUserNotifications = [this] { deviceChanges.notifications().activate(); },
              .loadFocusFilterState = [] { WexUI::FocusFilterState::loadCurrent(WexFoundation::wexloGroupDefaults()); },
              .updateBackend = std::make_shared<HelperAppUpdateBackend>(
                  [client = TellkitCore::FeedbackAPIClient::makeForThisBuild()](auto completion) {
                      client->checkForUpdates(std::move(completion));
                  }),
              .updateNotifier = updateAnnouncements,
              .isAutomaticallyCheckForUpdatesEnabled =
                  [preferences = feedsAndStore.stores().preferences] { return preferences->isAutomaticallyCheckForUpdatesEnabled().wrappedValue(); },
              .observeAutomaticallyCheckForUpdates =
                  [preferences = feedsAndStore.stores().preferences](std::function<void(bool)> changed) {
                      return preferences->isAutomaticallyCheckForUpdatesEnabled().observe(
                          {}, std::move(changed));
                  },
              .launchSettings = [this](std::function<void(bool)> completion) { settingsLauncher.launch(std::move(completion)); },
              .openURL = [worker = threads.makeQueue("OpenURL"),
                          tell = WexUI::presentLinkOpenFailures(options.alerts)](const std::string& url) {
                  (void)platform::workspace::openURL(url, worker, [tell, url](const std::string& failure) { tell(url, failure); });
              },
              .webHost = wexlo::build::webHost,
              .helpDocument = helpDocumentURL(),
              .systemAssist = std::make_shared<WexUI::SystemAssistClient>(),
              .keyInterceptor = std::make_shared<HostedKeyInterceptorClient>([this] { audioAndKeys.standDownMediaKeys(); }),
          }) {}

    // Serves under the helper's name on a thread of its own: the feeds'
    // start waits for work on the main queue, where the delegate runs. Both
    // names come first; what callers of them do not wait for follows (the
    // artwork, the tray's announcement, the widget host, the media keys, the
    // shortcuts, the audio side, Host Swap, and the now-playing center on the
    // main queue's next turn, whose fetches activate it themselves). A name
    // held by another process ends this one with 0 (the user manager must not
    // start it again, and it never queues for the name); another failure to
    // serve with 1.
    void startServing() {
        // A helper that runs again (the next login, or started by hand) ends the user's quit.
        WexFoundation::HelperQuitMark::clear();
        starter = std::jthread([this] {
            try {
                // The device changes' consumers listen before the feeds send.
                deviceChanges.start();
                feedsAndStore.start();
                scripting.start();
                // Both names are this helper's: it stays.
                if (nowServing) nowServing();
                platform::dispatch::postToMain([this] { nowPlaying.activate(); });
                deviceChanges.coordinator().start();
                tray.announceWhenReady(false, true);
                windows.startWidgetHost();
                // The agent reaches the helper through its served name: only now.
                audioAndKeys.startMediaKeys();
                audioAndKeys.startGlobalShortcuts();
                audioAndKeys.startAudio();
                hostSwap.start();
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

    // The coordinator's members and the helper's own on the feeds' bus
    // object; the XPC layer has checked each caller (same user, a program of
    // this installation). The helper's calls are handled on the main queue,
    // where the delegate runs.
    void addMembers(platform::xpc::XPCExportedObject& object) {
        deviceChanges.coordinator().addMembers(object);
        object.handleOneWay("shellAppWillRestartHelper", [this](platform::xpc::XPCMessage&) {
            platform::dispatch::postToMain([this] { delegate.shellAppWillRestartHelper(); });
        });
        audioAndKeys.keyInterceptor().addMembers(object);
    }

    // The runtime's, made before and stopped after everything here.
    platform::dispatch::ProcessThreads& threads;
    const std::function<void(std::string_view)> say;
    const std::function<void(int)> exitProcess;
    const std::function<void()> nowServing;
    // Before the parts, whose device actions and HUDs read it; it goes last.
    HelperNowPlaying nowPlaying;
    FeedsAndStorePart feedsAndStore;
    AudioAndKeysPart audioAndKeys;
    DeviceChangeConsumersPart deviceChanges;
    ScriptingAndIntentsPart scripting;
    WindowsAndHUDsPart windows;
    TrayPart tray;
    HostSwapPart hostSwap;
    // The application over the parts: its launch steps and its quit.
    WexUI::SettingsAppLauncher settingsLauncher{{}};
    // A new build told to the user; a centre of its own hears the notification's actions.
    const std::shared_ptr<WexUI::DashboardAppUpdateManager> updateAnnouncements;
    HelperAppDelegate delegate;
    // logind's power-off announcement, delivered on the main queue.
    WexBase::Cancellable shutdownObservation;
    std::jthread starter;
};

WexloHelperRuntime::WexloHelperRuntime(Options options) : services_(std::make_unique<Services>(options, threads_)) {
    auto& services = *services_;
    services.shutdownObservation =
        services.deviceChanges.session()->observe([&services](const platform::session::SessionEvent& event) {
            const auto* shutdown = std::get_if<platform::session::SessionEvent::PrepareForShutdown>(&event.change);
            // Delivered on the main queue, where the delegate runs.
            if (shutdown && shutdown->start) services.delegate.receivedShutdownNotification();
        });
}

WexloHelperRuntime::~WexloHelperRuntime() { (void)stop(); }

HelperAppDelegate& WexloHelperRuntime::delegate() { return services_->delegate; }

void WexloHelperRuntime::runAction(std::string_view identifier) {
    (void)services_->deviceChanges.coordinator().automationService().run(std::string(identifier));
}

bool WexloHelperRuntime::takeOnboardingDashboardRequest() {
    return OnboardingDashboardRequest::take(*services_->feedsAndStore.stores().settings);
}

void WexloHelperRuntime::menuExtraShown() { services_->tray.announceWhenReady(true, false); }

const ScriptingAccessGate& WexloHelperRuntime::scriptingGate() const { return services_->scripting.gate(); }

std::vector<std::pair<std::string, std::string>> WexloHelperRuntime::hostSwapDestinations() const {
    return services_->hostSwap.transferDestinations();
}

std::string WexloHelperRuntime::noHostSwapDestinationReason() const {
    return services_->hostSwap.noTransferDestinationReason();
}

void WexloHelperRuntime::transferToComputer(const WexFoundation::Device& peripheral, const std::string& destinationID) {
    services_->hostSwap.transfer(peripheral, destinationID);
}

std::shared_ptr<WexCore::LiveDevicesStore> WexloHelperRuntime::liveDevices() const {
    return services_->feedsAndStore.feeds().liveDevices();
}

std::shared_ptr<WexUI::DashboardAppUpdateManager> WexloHelperRuntime::updateAnnouncements() const {
    return services_->updateAnnouncements;
}

std::shared_ptr<WexCore::DisplayFeaturesController> WexloHelperRuntime::displayFeatures() const {
    return services_->audioAndKeys.displayFeatures();
}

TrayDeviceNaming WexloHelperRuntime::trayDeviceNaming() const {
    return registryNaming(services_->feedsAndStore.stores().registry);
}

HelperHostSwap& WexloHelperRuntime::hostSwap() { return services_->hostSwap.hostSwap(); }

HelperAdvisories& WexloHelperRuntime::advisories() { return services_->tray.advisories(); }

void WexloHelperRuntime::launch() {
    auto& services = *services_;
    services.scripting.registerIntents();
    services.windows.registerActions();
    services.deviceChanges.followAlertHolds();
    services.delegate.applicationWillFinishLaunching();
    services.delegate.applicationDidFinishLaunching();
    // Once the helper serves, the center follows its names; else it starts here.
    if (!services.starter.joinable()) services.nowPlaying.activate();
    services.windows.hud().activate();
    services.audioAndKeys.activateDisplayFeatures();
}

bool WexloHelperRuntime::stop() {
    if (!services_) return true;
    auto& services = *services_;
    // Deliveries first. The power-off observation and the scripting calls:
    // what they posted runs before the feeds' stop has drained the main queue.
    services.shutdownObservation.cancel();
    services.scripting.stopCalls();
    // The widget host asks the helper for timelines: it ends before the server.
    services.windows.stopWidgetHost();
    // The agent goes before the server it reaches the helper through.
    services.audioAndKeys.standDownMediaKeys();
    if (services.starter.joinable()) services.starter.join();
    services.audioAndKeys.stopGlobalShortcuts();
    // Then the parts, the last made first: the Now Playing HUD's feed, the
    // intents, the battery alerts' sources and the device changes, the audio
    // router, and the feeds.
    services.hostSwap.stop();
    services.windows.stop();
    services.scripting.stop();
    services.deviceChanges.stop();
    services.audioAndKeys.stop();
    if (!services.feedsAndStore.stop()) {
        // Its holder may still reach what the feeds built: those stay.
        (void)services_.release();
        return false;
    }
    services_.reset();
    threads_.stop();
    return true;
}

} // namespace WexloHelper
