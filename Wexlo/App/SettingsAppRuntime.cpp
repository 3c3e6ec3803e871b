/*
 * Builds the objects the settings application runs on, connects them and takes them apart again.
 * Services holds them as members whose declaration order is the construction order, and its
 * constructor body then activates some and creates the application delegate, which reaches the
 * rest through the closures of its Environment. Windows, onboarding flows and the device actions
 * client are made later, when a closure asks for them. launch() drives the delegate's two start
 * steps. stop() must run on the main thread and keeps serving the main queue while background work
 * ends; afterwards the accessors have no services to return.
 */
#include "Wexlo/App/SettingsAppRuntime.hpp"

#include "Wexlo/About/AboutWindow.hpp"
#include "Wexlo/About/AboutWindowEnvironment.hpp"
#include "Wexlo/About/AboutWindowLinks.hpp"
#include "Wexlo/About/BLEAboutWindowNodeProvider.hpp"
#include "Wexlo/About/ModernAboutBoxManager.hpp"
#include "Wexlo/App/ActionRouter.hpp"
#include "Wexlo/App/LaunchLog.hpp"
#include "Wexlo/App/SettingsMainMenu.hpp"
#include "Wexlo/App/PreferencesWindowPresenter.hpp"
#include "Wexlo/App/UrlOpener.hpp"
#include "Wexlo/App/WXPreferencesApplication.hpp"
#include "Wexlo/Diagnostics/DeviceListClientSource.hpp"
#include "Wexlo/Diagnostics/DeviceListDumpStep.hpp"
#include "Wexlo/Diagnostics/FeedbackFormPresenter.hpp"
#include "Wexlo/Diagnostics/MobileDeviceStateDumpStep.hpp"
#include "Wexlo/Diagnostics/PreferencesDumpStep.hpp"
#include "Wexlo/Diagnostics/ProcessDiagnosticsStep.hpp"
#include "Wexlo/Documentation/DocumentationManager.hpp"
#include "Wexlo/Install/HelperInstallation.hpp"
#include "Wexlo/Onboarding/AppOnboardingAnalyticsStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingFlow.hpp"
#include "Wexlo/Onboarding/AppOnboardingInstallStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingIntroStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingPermissionsStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingScreen.hpp"
#include "Wexlo/Onboarding/AppOnboardingWindow.hpp"
#include "Wexlo/Onboarding/BusDashboardMenuExtraSignal.hpp"
// Complete before the window controller, which keeps a guarded pointer to it.
#include "Wexlo/Settings/UpdateAvailableTitlebarAccessoryController.hpp"
#include "Wexlo/Settings/DevicesAndAdvancedPaneOptions.hpp"
#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/SettingsEnvironment.hpp"
#include "Wexlo/Shell/MasterSwitchController.hpp"
#include "Wexlo/Shell/ShellAppServices.hpp"
#include "Wexlo/SoftwareUpdate/SoftwareUpdateSetup.hpp"

#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexUI/Shell/ChronoCacheCleaner.hpp"
#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "WexUI/Qt/HostingWindowController.hpp"
#include "WexUI/Qt/LinkOpenFailedAlert.hpp"
#include "WexUI/Shell/NotificationCenterRestartController.hpp"
#include "WexUI/Shell/WUIDisplayManager.hpp"
#include "WexUI/Shell/WexloHelperLauncher.hpp"
#include "WexUI/Shell/WexloHelperServiceClient.hpp"
#include "WexCore/DeviceSettings/DeviceSettingsManager.hpp"
#include "WexCore/Display/DesktopPictureProvider.hpp"
#include "WexCore/Host/HostDeviceStateProvider.hpp"
#include "WexCore/SystemState/WCDarkWakeStateMonitor.hpp"
#include "WexClassic/Host/BluetoothDeviceEnrollmentManager.hpp"
#include "WexUI/WexUILog.hpp"
#include "WexClassic/Host/BluetoothHost.hpp"
#include "WexCore/Preferences/PreferenceWriter.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Host/HelperQuitMark.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Telemetry/WexTelemetryManager.hpp"
#include "WexFoundation/Version/AppUserAgent.hpp"
#include "WexFoundation/Version/ReleaseTrain.hpp"
#include "WexFoundation/XPC/XPCLatchConfig.hpp"
#include "feedback-core/FeedbackAPIClient.hpp"
#include "now-playing/launcher/MusicLibrary.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/classic/ClassicBluetooth.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/session/SystemSession.hpp"
#include "platform/ui/ScreenList.hpp"
#include "platform/ui/WallpaperImage.hpp"
#include "platform/usernotifications/FreedesktopNotificationCenter.hpp"
#include "platform/workspace/DesktopWorkspace.hpp"
#include "platform/xpc/Transport.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"
#include "wexlo/BuildSettings.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace Wexlo {

namespace {

template <class T>
using Installed = typename WexBase::SharedInstance<T>::ScopedOverride;

// Where the helper is installed and started from: the installed helper and
// the user's autostart folder. Test trees may point both elsewhere, so a test
// observes the login agent's start without the real helper; products never do.
HelperInstallation::Options helperInstallationOptions(HelperInstallation::Options options) {
#ifdef WEXLO_TEST_HELPER_LOCATION
    // An unset and an empty variable are treated alike: the option keeps the value the caller
    // passed in. The same holds for the folder below.
    if (const char* program = std::getenv("WEXLO_TEST_HELPER_EXECUTABLE"); program && *program) {
        options.helperExecutable = program;
    }
    if (const char* folder = std::getenv("WEXLO_TEST_AUTOSTART_FOLDER"); folder && *folder) {
        options.autostartFolder = folder;
    }
#endif
    return options;
}

// The launcher's wait for the helper's name; test trees may shorten it.
std::chrono::milliseconds helperLaunchTimeout() {
    std::chrono::milliseconds timeout = WexUI::WexloHelperLauncher::Options{}.timeout;
#ifdef WEXLO_TEST_HELPER_LOCATION
    if (const char* value = std::getenv("WEXLO_TEST_HELPER_LAUNCH_TIMEOUT_MS"); value && *value) {
        // strtol reads the leading digits and yields 0 when there are none, so "250" gives 250 ms
        // and "abc" gives 0 ms.
        timeout = std::chrono::milliseconds(std::strtol(value, nullptr, 10));
    }
#endif
    return timeout;
}

// A process-wide object that lives for the whole process (never deleted).
template <class T>
std::shared_ptr<T> unowned(T& object) {
    // The empty deleter lets APIs that want a shared_ptr take a process-wide object: copies are
    // counted, but the last one going away frees nothing. The object must outlive them, so this is
    // not for locals or members.
    return std::shared_ptr<T>(&object, [](T*) {});
}

// The screens and the theme as the main queue last saw them, for the desktop
// picture provider, which asks from its own queue (Qt's screens are read on
// the main thread only). Refreshed at each change of the screens.
class ScreenSnapshot {
public:
    ScreenSnapshot() {
        // Filled before the signals are connected, so a reader finds real values from the start.
        // Without a QGuiApplication the cast below gives null and this first snapshot stays as it
        // is.
        refresh();
        if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            for (auto signal : {&QGuiApplication::screenAdded, &QGuiApplication::screenRemoved,
                                &QGuiApplication::primaryScreenChanged}) {
                // The three signals share the signature void(QScreen*), which lets one loop
                // connect them. The lambda holds `this` and the connection has no context object
                // that would end it, so the handles are kept for the destructor.
                connections_.push_back(QObject::connect(application, signal, [this](QScreen*) { refresh(); }));
            }
        }
    }
    ~ScreenSnapshot() {
        // The application object can outlive this one; a connection left in place would call
        // refresh() on a destroyed snapshot.
        for (const auto& connection : connections_) QObject::disconnect(connection);
    }
    ScreenSnapshot(const ScreenSnapshot&) = delete;
    ScreenSnapshot& operator=(const ScreenSnapshot&) = delete;

    std::vector<platform::display::ScreenInfo> screens() const {
        // The list is copied while the lock is held, so the caller's copy stays valid when
        // refresh() replaces the original. screens() and isDark() lock separately, so two calls
        // may straddle a refresh.
        WexBase::UnfairLockGuard guard(lock_);
        return screens_;
    }
    bool isDark() const {
        WexBase::UnfairLockGuard guard(lock_);
        return dark_;
    }

private:
    void refresh() {
        auto listed = platform::ui::screens();
        // Lightness runs from 0 to 255 and the middle decides: a white window background (255)
        // counts as light, a dark grey of 40 as dark.
        const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
        // Qt is asked before the lock is taken, so readers on other queues wait for two
        // assignments at most and not for the screen listing.
        WexBase::UnfairLockGuard guard(lock_);
        screens_ = std::move(listed);
        dark_ = dark;
    }

    mutable WexBase::UnfairLock lock_;
    std::vector<platform::display::ScreenInfo> screens_ WEX_GUARDED_BY(lock_);
    bool dark_ WEX_GUARDED_BY(lock_) = false;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace

// Member order is part of the design here. The default initialisers read members declared above
// them, for example updateCenter uses urlOpener and telemetry, and about uses documentation and
// workspace; moving one up would read an unconstructed object. Destruction runs in reverse, so a
// member can rely on the earlier ones to its end. Many closures hold `this`, which works because
// the object sits behind a unique_ptr and is not moved.
struct SettingsAppRuntime::Services {
    // The initialiser list covers what comes from the options; the other members use their default
    // initialisers, still in declaration order. Thus workspace is built after stores although it
    // is named here. A workspace given in the options is used as it is, otherwise one with its own
    // queue of width 2 is made.
    Services(Options& options, platform::dispatch::ProcessThreads& threads)
        : threads(threads),
          alerts(options.alerts),
          application(options.application),
          workspace(options.workspace ? options.workspace
                                      : std::make_shared<platform::workspace::DesktopWorkspace>(
                                            platform::workspace::DesktopWorkspace::Options{
                                                .worker = threads.makeQueue("Workspace", {.width = 2}),
                                                .openFailed = WexUI::presentLinkOpenFailures(options.alerts)})) {
        // The body runs once the members exist, so activation here can already call back into
        // them.
        darkWake->activate();
        desktopPicturesInstalled.emplace(WexCore::DesktopPictureProvider::sharedInstance().install(desktopPictures));
        helperClient->activate();
        // Comes after the activations and before the menu and the router, which both need the
        // finished delegate. While its environment is being built `delegate` is still empty, which
        // is why closures that may run at other times test it first.
        delegate.emplace(delegateEnvironment());
        delegate->setCheckForUpdatesMenuItem(mainMenu.checkForUpdatesItem());
        // Closes a circle: the delegate's environment needs deepLinks, deepLinks needs the router,
        // and the router needs the delegate. The router is therefore made without it and told
        // here. The address stays good because the optional lives inside this unmoved object.
        router->setApplicationDelegate(&*delegate);
    }

    // Gathers what the delegate may ask of the application as closures. Those that need a single
    // service hold a shared pointer to it and keep it alive. Those that capture `this` reach
    // several members or make new objects; they depend on the delegate going before the services,
    // which stop() sees to.
    SettingsAppDelegate::Environment delegateEnvironment() {
        const auto prefs = stores.preferences;
        return {
            .standardBool = [](std::string_view key) { return platform::defaults::Defaults::standard().boolForKey(key).value_or(false); },
            .standardString = [](std::string_view key) { return platform::defaults::Defaults::standard().stringForKey(key); },
            .forceOnboarding = [] {
                // The static is set at the first call, so a later change of this default has no
                // effect until the process starts again.
                static const bool force = platform::defaults::Defaults::standard().boolForKey("WMForceOnboarding").value_or(false);
                return force;
            },
            .isOnboardingRequired = [prefs] {
                return AppOnboardingFlow::isOnboardingRequired(platform::defaults::Defaults::standard(), HelperPreferences::over(prefs));
            },
            .hasSaidGoodbye = [prefs] { return prefs->hasSaidGoodbye().wrappedValue(); },
            .hasCompletedOrvaneOnboarding = [prefs] { return prefs->hasCompletedOrvaneOnboarding().wrappedValue(); },
            .isHelperAppEnabled = [prefs] { return prefs->isHelperAppEnabled().wrappedValue(); },
            .isAutomaticallyCheckForUpdatesEnabled = [prefs] { return prefs->isAutomaticallyCheckForUpdatesEnabled().wrappedValue(); },
            .isAutomaticallyDownloadUpdatesEnabled = [prefs] { return prefs->isAutomaticallyDownloadUpdatesEnabled().wrappedValue(); },
            .preparePreferences = [] { WexUI::FocusFilterState::loadCurrent(WexFoundation::wexloGroupDefaults()); },
            .makeXPCConfigurationCurrent = [] { WexFoundation::XPCLatchConfig::wexloConfig().makeCurrent(); },
            .migrateToNewMenuBarIconSettingsIfNeeded = [prefs] { prefs->migrateToNewMenuBarIconSettingsIfNeeded(); },
            .migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded =
                [prefs] { prefs->migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded(); },
            .activateUpdateCenter = [center = updateCenter] {
                center->activate({WexFoundation::currentReleaseTrain(), WexFoundation::AppUserAgent::current()});
            },
            .setAutomaticUpdates = [center = updateCenter](bool check, bool download) {
                // The two settings are passed on separately, so the centre keeps a download choice
                // even while checking is off.
                center->setAutomaticallyCheckForUpdates(check);
                center->setAutomaticallyDownloadsUpdates(download);
            },
            // The menu's action runs from the window system's event, off the
            // main queue that the update centre keeps its state on.
            .checkForUpdates =
                [center = updateCenter](const QVariant& sender) {
                    // The block carries its own reference to the centre, so the centre still
                    // exists when the main queue gets to it.
                    platform::dispatch::mainQueue().async([center, sender] { center->checkForUpdates(std::any(sender)); });
                },
            // Without notes from an update feed, the help document's section on them.
            .releaseNotesURL = [center = updateCenter, documentation = documentation]() -> std::optional<std::string> {
                // Worked out at each call, because the centre may learn of an address after the
                // launch. The help addresses further down are worked out once, when this
                // environment is built.
                return documentation->addressOrHelp(center->releaseNotesURL().value_or(""), "release-notes");
            },
            .activateTelemetry = [telemetry = telemetry] { telemetry->activate(); },
            // Its activation may wait for the bus: it does not hold up the launch.
            .activateInstaller = [this] {
                // The task holds the installer itself and not `this`. stop() queues a marker
                // behind it and waits for that marker before the services go, so an activation
                // still in progress finds its surroundings intact.
                installerTasks.async([installer = installation.serviceManagement] { installer->activate(); });
            },
            .ensureHelperRegistered = [installer = installation.installer] { installer->ensureHelperRegistered(); },
            .forgetHelperQuit = [] { WexFoundation::HelperQuitMark::clear(); },
            .isPreviewHost = [] { return WexFoundation::ProcessInfo::isSwiftUIPreview(); },
            .disableHelperTemporarilyIfNeeded = [masterSwitch = masterSwitch](AppOnboardingLaunchReason reason) {
                masterSwitch->disableHelperTemporarilyIfNeeded(reason);
            },
            .makeOnboarding = [this](AppOnboardingLaunchReason reason, std::function<void()> completion) {
                return makeOnboarding(reason, std::move(completion));
            },
            .makeSettingsWindow = [this]() -> std::shared_ptr<SettingsWindowPresenting> {
                // Runs each time a settings window is wanted: a fresh environment is made from the
                // shared services, and the few actions that belong to the delegate or to the link
                // handler are added before the window controller is built from it.
                const auto services = settingsServices();
                auto environment = SettingsEnvironment::live(services);
                environment->ensureHelperRegisteredIfEnabled = [this] {
                    // The optional is empty before the constructor has filled it and again once
                    // stop() has reset it; a window that outlasts the delegate then does nothing
                    // here.
                    if (delegate) delegate->ensureHelperRegisteredIfEnabled();
                };
                environment->handleDeepLink = [links = deepLinks](const std::string& url) { links->handle(url); };
                // The Shortcuts pane's help button opens what the Help menu's Shortcuts Help opens.
                environment->openShortcutsHelp = [this](QObject* sender) {
                    if (delegate) delegate->showShortcutsAppHelp(QVariant::fromValue(sender));
                };
                auto window = std::make_shared<PreferencesWindowPresenter>(PreferencesWindowController::instantiate(environment, livePaneOptions(services)));
                // The window is made anew by this closure while the menu is one per process, so
                // the menu has to be attached to the window just made.
                mainMenu.attach(window->window());
                return window;
            },
            .fetchDevice = [registry = stores.registry](const std::string& id) { return registry->fetch(id, std::nullopt); },
            .showAboutWindow = [about = about](const QVariant&) -> QObject* { return about->show(nullptr); },
            .diagnosisSteps = [this] { return diagnosisSteps(); },
            .presentFeedbackForm = [this](const QVariant&, std::optional<std::int64_t> reason, std::function<void()> check) {
                // The minimum deadline is taken from the longest time ProcessDiagnosticsStep gives
                // for itself, so the two stay in step when that step's duration changes.
                auto presenter = FeedbackFormPresenter::instantiate(
                    feedbackClient,
                    {.minimumStepDeadline = ProcessDiagnosticsStep::maximumDuration(), .window = {.workspace = workspace, .alerts = alerts}});
                // The reason and the update check are set before present(), so the form has both
                // when it appears. Without a reason nothing is preselected.
                presenter->preSelectedReasonID = reason;
                presenter->checkForUpdatesHandler = std::move(check);
                presenter->present();
                return SettingsAppDelegate::FeedbackForm{.presenter = presenter, .window = presenter->window()};
            },
            .urlOpener = urlOpener,
            .helpURL = documentation->addressOrHelp(WEXLO_HELP_URL, "help"),
            .shortcutsHelpURL = documentation->addressOrHelp(WEXLO_SHORTCUTS_HELP_URL, "shortcuts"),
            .scriptingHelpURL = [documentation = documentation] {
                return "file://" + documentation->document(DocumentationItemID::scriptingWexlo).url.string();
            },
            .isHelperConnected = [services = shell] { return services->mainClient()->isConnected(); },
            .activateRequestingHelperYield = [services = shell] { services->mainClient()->shellAppActivateRequestingHelperYield(); },
            .activateApplication = [] {
                if (auto* window = QApplication::activeWindow()) window->activateWindow();
            },
            .windowsMenu = [this] { return mainMenu.windowsMenu(); },
            .keyWindow = []() -> QObject* {
                // An active widget window is preferred. focusWindow() also finds windows that are
                // not widgets, and it may return null, so callers must expect no window at all.
                if (auto* window = QApplication::activeWindow()) return window;
                return QGuiApplication::focusWindow();
            },
            .deepLinks = deepLinks,
        };
    }

    // Hands out shared pointers to the same objects the delegate uses, so a change made in a pane
    // and one made by the delegate meet in one place. The keychain is passed as a function and so
    // is looked up when it is wanted. pairedDevices is null when there is no Bluetooth object
    // manager.
    SettingsEnvironment::Services settingsServices() const {
        return {.shell = shell,
                .masterSwitch = masterSwitch,
                .installer = installation.serviceManagement,
                .preferences = stores.preferences,
                .preferenceWriter = preferenceWriter,
                .helperClient = helperClient,
                .displayManager = displayManager,
                .documentation = documentation,
                .updates = updateCenter,
                .alerts = alerts,
                .hostDevice = hostDevice,
                .widgetCache = widgetCache,
                .darkWake = darkWake,
                .knowledge = stores.knowledge,
                .workspace = workspace,
                .keychain = [] { return platform::keychain::defaultStore(); },
                .helperAutostartEntry = installation.autostartEntry,
                .enrollmentRestores = enrollmentRestores,
                .pairedDevices = pairedDevices};
    }

    // Only describes the steps: the device list client is made and the preferences are read
    // through closures when a step runs. The exception is the device actions client, which the
    // call to actionsClient() creates at once if it does not exist yet.
    std::vector<TellkitCore::DiagnosisStepType> diagnosisSteps() {
        return {
            DeviceListDumpStep::type({.makeListClient = [] { return std::make_shared<DeviceListClientSource>(); },
                                      .mainQueue = platform::dispatch::mainQueue()}),
            PreferencesDumpStep::type({.dump = [prefs = stores.preferences] { return prefs->getDump(); }}),
            MobileDeviceStateDumpStep::type({.actionsClient = actionsClient()}),
            TellkitCore::DiagnosisStepType::of<ProcessDiagnosticsStep>(ProcessDiagnosticsStep::Options{}),
        };
    }

    std::shared_ptr<WexUI::DeviceActionsClient> actionsClient() {
        // Made on first use and then kept, so repeated reports share one client. The test has no
        // lock, so callers must stay on one thread.
        if (!deviceActions) {
            deviceActions = std::make_shared<WexUI::DeviceActionsClient>(nullptr, platform::dispatch::mainQueue(),
                                                                        WexUI::DeviceActionsClient::Options{});
        }
        return deviceActions;
    }

    // The flow is made first and given to the window, whose factory builds the screen for it. The
    // caller gets the window and a way to pass links to the flow, but no pointer to the flow
    // itself.
    SettingsAppDelegate::OnboardingPresentation makeOnboarding(AppOnboardingLaunchReason reason, std::function<void()> completion) {
        auto flow = AppOnboardingFlow::make(reason, std::move(completion), onboardingEnvironment());
        auto* window = new AppOnboardingWindow(flow, [this](const std::shared_ptr<AppOnboardingFlow>& flow) {
            return new AppOnboardingScreen({
                .steps = {.flow = flow},
                .documentation = documentation,
                .sendTelemetry = [telemetry = telemetry](const WexFoundation::TrustedTelemetrySignal& signal) { telemetry->signal(signal); },
                .presentFeedbackForm = [this](std::optional<int> reason) {
                    if (delegate) delegate->presentFeedbackForm(QVariant(), reason);
                },
            });
        });
        // A strong pointer in the returned closure would keep the flow alive for as long as the
        // presentation is held. With the weak one a link that comes after the flow has ended
        // yields false, which tells the caller that nobody took it.
        const std::weak_ptr<AppOnboardingFlow> weakFlow = flow;
        return {.window = window, .setDeepLink = [weakFlow](const OnboardingLink& link) {
                    const auto flow = weakFlow.lock();
                    if (!flow) return false;
                    flow->setDeepLink(link);
                    return true;
                }};
    }

    // Gives a flow its queue, its preferences and its steps. The intro step is one object shared
    // by the flows of this process; the others come from factories, so they are built when the
    // flow asks for them and each request gets a new one.
    AppOnboardingFlow::Environment onboardingEnvironment() {
        const auto prefs = stores.preferences;
        return {
            .mainQueue = platform::dispatch::mainQueue(),
            .preferences = OnboardingPreferences::over(preferenceWriter),
            .introStep = introStep,
            .makePermissionsStep = [this] {
                // bluez may be null here, when connectIfAvailable() gave nothing. The music
                // library passed along is the one that stands for no library.
                return std::make_shared<AppOnboardingPermissionsStep>(AppOnboardingPermissionsStep::Options{
                    .permissions = AppOnboardingPermissionsStep::onboardingPermissions(
                        bluez, notifications, std::make_shared<WexNowPlaying::UnavailableMusicLibrary>()),
                    .alerts = alerts,
                    .hasCompletedOrvaneOnboarding = [writer = preferenceWriter] {
                        return writer->value<bool>(WexFoundation::SettingsKey::hasCompletedOrvaneOnboarding);
                    }});
            },
            .makeInstallStep = [this, prefs] {
                return std::make_shared<AppOnboardingInstallStep>(AppOnboardingInstallStep::Options{
                    .isHelperAppEnabled = [prefs] { return prefs->isHelperAppEnabled().wrappedValue(); },
                    .showDashboardOnLaunch = [writer = preferenceWriter] {
                        // Goes through the shared writer, so this write is queued with the other
                        // preference changes and is among those stop() waits for.
                        writer->write(WexFoundation::SettingsKey::helperShouldShowDashboardOnLaunchForOnboarding, true);
                    },
                    .stateManager = installation.stateManager,
                    .masterSwitch = masterSwitch,
                    .dashboardSignal = std::make_shared<BusDashboardMenuExtraSignal>(platform::xpc::Transport::sessionBus()),
                    // Without the helper's identity no sender is taken for it:
                    // the step waits its time-out.
                    .isCheckedHelper = installation.locator ? BusDashboardMenuExtraSignal::senderCheck(installation.locator)
                                                            : [](const std::string&) { return false; }});
            },
            .makeAnalyticsStep = [this] { return std::make_shared<AppOnboardingAnalyticsStep>(telemetry); },
        };
    }

    // The runtime's, made before and stopped after everything here.
    platform::dispatch::ProcessThreads& threads;
    const std::shared_ptr<platform::ui::AlertPresenter> alerts;
    WXPreferencesApplication* const application;
    // Taken from the runtime's threads, so it ends with threads_.stop(). The queues made directly
    // below, for the preferences and the installer, are waited for by name in stop().
    const platform::dispatch::DispatchQueue enrollmentRestores = threads.makeQueue("DeviceEnrollmentRestore");
    // 1.
    WexCore::ProcessStores stores;
    // The one writer of the preferences the settings change: stored on its
    // own queue, never on the main thread.
    const std::shared_ptr<WexCore::PreferenceWriter> preferenceWriter =
        WexCore::PreferenceWriter::make(stores.preferences, stores.settings,
                                        platform::dispatch::DispatchQueue("SettingsAppRuntime.preferences"));
    // Built from the settings and the device registry in stores, so it has to stay below them. It
    // is activated later, through the delegate's environment.
    const std::shared_ptr<WexFoundation::WexTelemetryManager> telemetry = WexFoundation::WexTelemetryManager::make(
        WexFoundation::WexTelemetryManager::Environment::process(stores.settings, stores.registry));
    // This computer's record (its name and id; the settings show no power
    // data, so it is not activated), its power events, the widget host's
    // cache and the desktop's pictures (installed: the wallpaper view behind
    // the panes' style previews asks the process's).
    const std::shared_ptr<WexCore::HostDeviceStateProvider> hostDevice = WexCore::HostDeviceStateProvider::make({});
    const std::shared_ptr<platform::session::SystemSession> session = platform::session::SystemSession::make();
    const std::shared_ptr<WexCore::WCDarkWakeStateMonitor> darkWake = std::make_shared<WexCore::WCDarkWakeStateMonitor>(session);
    const std::shared_ptr<WexUI::ChronoCacheCleaner> widgetCache = std::make_shared<WexUI::ChronoCacheCleaner>();
    // Declared above the picture provider, whose closures read it through `this`; it is therefore
    // ready before the provider can ask and still there while the provider is destroyed.
    ScreenSnapshot screens;
    const std::shared_ptr<WexCore::DesktopPictureProvider> desktopPictures =
        std::make_shared<WexCore::DesktopPictureProvider>(WexCore::DesktopPictureProvider::Options{
            .screens = [this] { return screens.screens(); },
            .capture = [this](const platform::display::ScreenInfo& screen) {
                // Runs on the provider's queue, so the theme comes from the snapshot and not from
                // Qt's palette.
                return platform::ui::wallpaperPicture(screen, screens.isDark());
            },
            .observesWallpaper = true});
    // Empty until the constructor body installs the provider. Being declared after the provider,
    // it is destroyed first, so the process-wide override ends while the provider it points to
    // still exists.
    std::optional<Installed<WexCore::DesktopPictureProvider>> desktopPicturesInstalled;
    // 2.
    const std::shared_ptr<platform::workspace::Workspace> workspace;
    const std::shared_ptr<UrlOpener> urlOpener =
        std::make_shared<DesktopUrlOpener>(threads.makeQueue("UrlOpener"), WexUI::presentLinkOpenFailures(alerts));
    // The centre gets functions for opening links and for the telemetry choice, so it sees the
    // user's current choice at each question. The two defaults objects belong to the process,
    // hence the pointers that do not own them.
    const std::shared_ptr<WexSoftwareUpdate::WexSoftwareUpdateCenter> updateCenter = makeSoftwareUpdateCenter({
        .alerts = alerts,
        .openURL = [opener = urlOpener](std::string_view url) { return opener->open(std::string(url)); },
        .isAnalyticsEnabled = [telemetry = telemetry] { return telemetry->isTelemetryEnabled(); },
        .standardDefaults = unowned(platform::defaults::Defaults::standard()),
        .groupDefaults = unowned(WexFoundation::wexloGroupDefaults()),
    });
    // 3.
    HelperInstallation installation = HelperInstallation::make(helperInstallationOptions(
        {.transport = platform::xpc::Transport::sessionBus(), .prefs = HelperPreferences::over(stores.preferences, preferenceWriter)}));
    // A queue of its own, because activating the installer may wait for the bus and would hold up
    // other work placed behind it.
    platform::dispatch::DispatchQueue installerTasks{"SettingsAppRuntime.installer"};
    // The overlay's Try Again starts the helper through the login agent chosen above.
    const std::shared_ptr<MasterSwitchController> masterSwitch = MasterSwitchController::make(
        {.installer = installation.installer,
         .prefs = HelperPreferences::over(stores.preferences, preferenceWriter),
         .alerts = alerts,
         .makeHelperLauncher = [agent = installation.agent, timeout = helperLaunchTimeout()] {
             // A new launcher is made for each attempt. The agent and the timeout are captured
             // when the controller is built, so the environment variable behind
             // helperLaunchTimeout() is read once.
             return std::make_shared<WexUI::WexloHelperLauncher>(
                 WexUI::WexloHelperLauncher::Options{.agent = agent, .timeout = timeout});
         }});
    // One client serves both uses: the constructor activates it, and the shell receives it as its
    // main client, through which the delegate asks whether the helper is connected.
    const std::shared_ptr<WexUI::WexloHelperServiceClient> helperClient = std::make_shared<WexUI::WexloHelperServiceClient>(
        WexUI::WexloHelperServiceClient::Options{});
    // The shell's helper hub and what it hands the helper's relayed clients.
    const std::shared_ptr<WexCore::DeviceSettingsManager> deviceSettings =
        WexCore::DeviceSettingsManager::make({.host = WexClassic::BluetoothHost::shared(platform::dispatch::mainQueue())});
    const std::shared_ptr<WexUI::NotificationCenterRestartController> notificationCenter =
        std::make_shared<WexUI::NotificationCenterRestartController>();
    const std::shared_ptr<ShellAppServices> shell = ShellAppServices::make({.mainClient = helperClient,
                                                                            .preferences = stores.preferences,
                                                                            .deviceSettings = deviceSettings,
                                                                            .notificationCenter = notificationCenter});
    const std::shared_ptr<WexUI::WUIDisplayManager> displayManager = std::make_shared<WexUI::WUIDisplayManager>();
    // 4.
    const std::shared_ptr<DocumentationManager> documentation =
        std::make_shared<DocumentationManager>(WexFoundation::Bundle::installed("Wexlo"));
    // A lambda called on the spot, because the environment needs several statements to fill while
    // the member stays const. It reads documentation and workspace, so it must stay below both.
    const std::shared_ptr<ModernAboutBoxManager> about = [this] {
        AboutWindowEnvironment environment;
        environment.nodeAnimationOnly = [] {
            return platform::defaults::Defaults::standard().boolForKey("WUIShowAboutWindowNodeAnimationOnly").value_or(false);
        };
        environment.primaryScreenGeometry = []() -> std::optional<QRect> {
            // A session can be without a screen for a moment, for example while the last monitor
            // is unplugged; the window then gets no geometry instead of a null dereference.
            if (auto* screen = QGuiApplication::primaryScreen()) return screen->geometry();
            return std::nullopt;
        };
        environment.links = std::make_shared<AboutWindowLinks>(
            documentation, workspace, documentation->addressOrHelp(AboutWindowLinks::defaultSupportURL(), "support"));
        environment.workspace = workspace;
        environment.makeNodeProvider = [] { return BLEAboutWindowNodeProvider::make(); };
        return std::make_shared<ModernAboutBoxManager>(std::move(environment));
    }();
    const std::shared_ptr<TellkitCore::FeedbackAPIClient> feedbackClient = TellkitCore::FeedbackAPIClient::makeForThisBuild();
    // Stays empty until actionsClient() is first called.
    std::shared_ptr<WexUI::DeviceActionsClient> deviceActions;
    // 5.
    const std::shared_ptr<AppOnboardingIntroStep> introStep = std::make_shared<AppOnboardingIntroStep>();
    // May be null, and pairedDevices below is then null as well, so whatever receives either of
    // them has to cope with a computer without Bluetooth.
    const std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez = platform::bluetooth::BluezObjectManager::connectIfAvailable();
    // The classic devices paired with this computer, for the enrollment's pairing steps.
    const std::shared_ptr<WexClassic::BluetoothDeviceEnrollmentManager> pairedDevices =
        bluez ? std::make_shared<WexClassic::BluetoothDeviceEnrollmentManager>(
                    WexUI::WexUILog::deviceEnrollment(), std::make_shared<platform::bluetooth::classic::BluezClassicBluetooth>(bluez),
                    platform::dispatch::mainQueue())
              : nullptr;
    const std::shared_ptr<platform::usernotifications::UserNotificationCenter> notifications =
        std::make_shared<platform::usernotifications::FreedesktopNotificationCenter>(
            platform::usernotifications::FreedesktopNotificationCenter::Options{.desktopId = WexBase::BuildIdentity::identifier("Wexlo"), .iconName = wexlo::build::iconName});
    // Shared by the link handler and the main menu, so an action from a link and one from the menu
    // take the same route to the delegate. It is given the delegate in the constructor body.
    const std::shared_ptr<ActionRouter> router = std::make_shared<ActionRouter>();
    const std::shared_ptr<DeepLinkHandler> deepLinks = DeepLinkHandler::make({
        .sendAction = [router = router](std::string_view selector, const QVariant& sender) {
            return router->sendAction(selector, sender);
        },
        .activate = [router = router] {
            // The cast gives null both for no window and for a window that is not a widget; the
            // request is then dropped.
            if (auto* window = qobject_cast<QWidget*>(router->keyWindow())) {
                window->raise();
                window->activateWindow();
            }
        },
        .checkForUpdates = [center = updateCenter] {
            // Queued for the same reason as the menu's check: the centre keeps its state on the
            // main queue. The empty std::any says there is no sender.
            platform::dispatch::mainQueue().async([center] { center->checkForUpdates(std::any()); });
        },
        .urlOpener = urlOpener,
        .supportArticlesURL = WEXLO_SUPPORT_ARTICLES_URL,
        .alerts = alerts,
        .enableHelper = [masterSwitch = masterSwitch] { masterSwitch->setHelperAppEnabled(true, nullptr, nullptr); },
    });
    // 6.
    SettingsMainMenu mainMenu{[this] {
                                  // An application object, when the options gave one, shows the
                                  // panel itself. Otherwise the delegate does, and before it
                                  // exists the menu item does nothing.
                                  if (application) {
                                      application->orderFrontStandardAboutPanel(QVariant());
                                  } else if (delegate) {
                                      delegate->showAboutWindow(QVariant());
                                  }
                              },
                              router};
    // Last, so that it would also be destroyed first, and optional because its environment needs
    // the finished members above. stop() empties it early, while the services its closures use are
    // still there.
    std::optional<SettingsAppDelegate> delegate;
};

// Services makes queues from threads_ while it is being constructed, so threads_ has to be
// declared before services_ in the class.
SettingsAppRuntime::SettingsAppRuntime(Options options) : services_(std::make_unique<Services>(options, threads_)) {}

// An owner may have called stop() already; the second call then returns at its first test.
SettingsAppRuntime::~SettingsAppRuntime() { stop(); }

// The reference is good until stop(), which destroys the delegate; the same limit holds for the
// link handler below.
SettingsAppDelegate& SettingsAppRuntime::delegate() { return *services_->delegate; }

DeepLinkHandler& SettingsAppRuntime::deepLinks() { return *services_->deepLinks; }

SettingsEnvironment::Services SettingsAppRuntime::settingsServices() const { return services_->settingsServices(); }

AppOnboardingFlow::Environment SettingsAppRuntime::onboardingEnvironment() { return services_->onboardingEnvironment(); }

std::vector<TellkitCore::DiagnosisStepType> SettingsAppRuntime::diagnosisSteps() { return services_->diagnosisSteps(); }

// The delegate expects both steps in this order, and they run one after the other on the calling
// thread. Creating the runtime does not launch anything by itself.
void SettingsAppRuntime::launch() {
    services_->delegate->applicationWillFinishLaunching();
    services_->delegate->applicationDidFinishLaunching();
}

void SettingsAppRuntime::stop() {
    // services_ is null after a completed stop, which makes a second call harmless.
    if (!services_) return;
    // Deliveries first: the delegate's windows (what their closes release
    // runs on the main queue, which the loop no longer drives), its
    // subscription and timers, the installer's task; then the services in reverse.
    services_->delegate->closeWindows();
    // The first call runs waiting main queue blocks, the second carries out the deleteLater()
    // requests the ended event loop would have handled. Either can cause more of the other.
    // Suppose a close queues a block that asks for a deletion: both happen in turn one, a block
    // queued by that destructor runs in turn two, and a deletion it asks for follows in the same
    // turn. The count bounds the work where an open loop might not end.
    for (int turn = 0; turn < 3; ++turn) {
        platform::dispatch::mainQueue().sync([] {});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The delegate's closures use `this`, so it goes while the services are whole.
    services_->delegate.reset();
    // The installer's task may wait for the main queue: it is served meanwhile.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    // Queued behind the activation, so the flag turns true only after that task has finished. The
    // task owns a share of the flag. Waiting with a plain sync would block this thread, and an
    // activation that waits for the main queue would then wait forever.
    services_->installerTasks.async([drained] { *drained = true; });
    while (!*drained) {
        // The empty block makes this thread serve what is waiting on the main queue; the 5 ms
        // pause keeps the loop from spinning.
        platform::dispatch::mainQueue().sync([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The preference writes still queued are stored before the stores go (the
    // writer never waits for the main queue).
    services_->preferenceWriter->queue().sync([] {});
    // Destroys the members from the last declared to the first. threads_ is still running, so
    // members that hold its queues can finish with them.
    services_.reset();
    // The threads' queued work may wait for the main queue: it is served
    // while they end.
    std::atomic<bool> threadsEnded{false};
    // Stopping waits for the threads' work, so it is done on a helper thread while this one keeps
    // serving the main queue. Called directly, it would deadlock with queued work that waits for
    // the main queue.
    std::thread stopper([this, &threadsEnded] {
        threads_.stop();
        threadsEnded = true;
    });
    while (!threadsEnded) {
        platform::dispatch::mainQueue().sync([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The flag and `this` are captured by reference and pointer, so the thread must be over before
    // this function returns. A std::thread destroyed while joinable would also end the process.
    stopper.join();
}

} // namespace Wexlo
