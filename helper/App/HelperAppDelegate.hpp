#pragma once

// The helper's application delegate: the launch steps, the launch gate, the
// update checks, the help and settings actions, and the quit and restart
// paths. Everything the user sees belongs to the services coordinator, which
// the delegate starts once the gate lets it.
//
// GUARANTEES
// - Every method runs on the main queue (the runtime posts signals and bus
//   calls there).
// - applicationWillFinishLaunching() runs in every case, also before a
//   disabled helper ends: it activates the user notifications, then loads
//   the focus filter state.
// - applicationDidFinishLaunching(): a context other than launchAgent makes
//   the unsupported-configuration alert ("Open Settings" starts the settings
//   application, then quits; "Quit" quits), or without a display a line and
//   a silent quit with callbacks; a disabled helper (isHelperAppEnabled off
//   in the app-group suite, read as the suite answers it, registered
//   defaults included, unless the standard default
//   WMIgnoreHelperDisabledOnLaunch is on) ends with status 0 before the
//   coordinator starts; otherwise, in this order, the coordinator starts,
//   remote notifications are refused (none on this platform: logged, no
//   token), the automatic-update preference is observed and the update
//   checker (made then, enabled as the preference is) starts its periodic
//   checks. A preference change reaches the checker on the main queue.
// - showHelp() opens https://<web host>/help when the host is a plain host
//   name; otherwise nothing opens. launchParentApp() starts the settings
//   application.
// - terminate(): a silent quit (WMSkipHelperTerminationConfirmation,
//   power-off, a restart announced by the settings application, an
//   unsupported configuration, the settings application's enable-helper
//   link) runs applicationWillTerminate() and ends with
//   0. Otherwise the coordinator prepares and the Quit/Restart/Cancel alert
//   asks: Quit ends as a silent quit does, Restart ends with 90 at once
//   (no termination callback), Cancel keeps running. A Restart whose
//   program is gone (the package removed while the helper ran) says so (a
//   line and an alert with OK) and then quits as a silent quit does, with 0,
//   so that nothing tries to start the missing program.
// - terminateOnSignal(): closes an open alert first, then quits silently.
// - applicationWillTerminate() tells the HUD suppression client to stand
//   down and, from platform level 27, ends the media-key tap's client.
// - The flags are never cleared: after a restart announcement that no
//   restart follows, a later quit is not confirmed (kept as the product does).
//
//   HelperAppDelegate delegate(options);
//   delegate.applicationWillFinishLaunching();
//   delegate.applicationDidFinishLaunching();
//   ...
//   delegate.terminate();

#include "helper/App/HelperLaunchContext.hpp"

#include "WexCore/Host/AppUpdateChecker.hpp"
#include "WexUI/Clients/KeyInterceptorClient.hpp"
#include "WexUI/Clients/SystemAssistClient.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include "WexBase/Cancellable.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace WexloHelper {

class HelperAppDelegate {
public:
    // The exit status that asks the user manager to start the helper again.
    static constexpr int restartExitStatus = 90;

    struct Options {
        HelperLaunchContext launchContext = HelperLaunchContext::unknown;
        // The services coordinator's start and its preparation before the quit alert.
        std::function<void()> startCoordinator = [] {};
        std::function<void()> prepareForPotentialAppTermination = [] {};
        // Whether the settings application's enable-helper link was handled.
        std::function<bool()> hasHandledEnableHelperDeepLink = [] { return false; };
        // A Boolean of the helper's standard defaults and of the app-group suite.
        std::function<std::optional<bool>(std::string_view key)> standardBool = [](std::string_view) {
            return std::optional<bool>();
        };
        std::function<std::optional<bool>(std::string_view key)> groupBool = [](std::string_view) {
            return std::optional<bool>();
        };
        // Presents the quit alert; none: every quit is silent.
        std::shared_ptr<platform::ui::AlertPresenter> alerts{};
        // Ends the process with the status once the runtime has stopped; it
        // runs no termination callback.
        std::function<void(int status)> exitProcess = [](int) {};
        // Why the helper's program cannot be started again (it was removed);
        // none when a restart can start it.
        std::function<std::optional<std::string>()> whyNoRestart = [] { return std::optional<std::string>(); };
        // Remembers, for the session, that the user quit the helper from its
        // menu (the settings application then leaves it quit).
        std::function<void()> markQuitByUser = [] {};
        // Where the delegate's own lines go (besides its log): standard error.
        std::function<void(std::string_view line)> say = [](std::string_view) {};

        // The launch steps while the helper finishes launching: the user
        // notifications' activation and the focus filter state's load.
        std::function<void()> activateUserNotifications = [] {};
        std::function<void()> loadFocusFilterState = [] {};

        // The automatic update checks: where answers come from, who is told,
        // the preference and its changes (delivered on any thread).
        std::shared_ptr<WexCore::AppUpdateBackend> updateBackend{};
        std::shared_ptr<WexCore::AppUpdateNotifier> updateNotifier{};
        std::function<bool()> isAutomaticallyCheckForUpdatesEnabled = [] { return false; };
        std::function<WexBase::Cancellable(std::function<void(bool)>)> observeAutomaticallyCheckForUpdates =
            [](std::function<void(bool)>) { return WexBase::Cancellable(); };
        WexCore::AppUpdateChecker::Options updateCheckerOptions{};

        // Starts the settings application; the completion (optional) runs on
        // the main queue with whether it started.
        std::function<void(std::function<void(bool launched)>)> launchSettings = [](auto) {};
        // Opens a URL in the desktop's browser.
        std::function<void(const std::string& url)> openURL = [](const std::string&) {};
        // The product's web host (a build setting), for the help page.
        std::string webHost{};
        // The installed help document's file URL, opened while the web host
        // is none or the build's .invalid stand-in.
        std::string helpDocument{};

        // Told when the helper ends.
        std::shared_ptr<WexUI::SystemAssistClient> systemAssist{};
        std::shared_ptr<WexUI::KeyInterceptorClient> keyInterceptor{};
        // The platform level the media-key stand-down is gated on.
        LodoFoundation::SoftwareVersion platformVersion = LodoFoundation::SoftwareVersion::currentOS();
    };

    explicit HelperAppDelegate(Options options);
    ~HelperAppDelegate();

    // Why `program` (the helper's own, as it was started) cannot be started
    // again: none when it is an executable file.
    static std::optional<std::string> whyProgramCannotStart(const std::filesystem::path& program);

    // https://<webHost>/help, or none when the host is not a plain host name.
    static std::optional<std::string> helpPageURL(std::string_view webHost);

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Remote notifications do not exist on this platform: registration fails
    // at once, and the failure is logged (never a token).
    void registerForRemoteNotifications();
    void didFailToRegisterForRemoteNotifications(std::string_view description);
    void showHelp();
    void launchParentApp();
    void receivedShutdownNotification();
    void shellAppWillRestartHelper();
    // A quit request (the tray's Quit, a bus request).
    void terminate();
    // SIGTERM or SIGINT.
    void terminateOnSignal();
    void applicationWillTerminate();

    bool isTerminatingDueToUnsupportedConfiguration() const { return isTerminatingDueToUnsupportedConfiguration_; }
    bool isShuttingDown() const { return isShuttingDown_; }
    bool isBeingRestartedByShellApp() const { return isBeingRestartedByShellApp_; }
    // Made when the periodic checks start; none before.
    const WexCore::AppUpdateChecker* updateChecker() const { return updateChecker_.get(); }

private:
    bool isQuitSilent() const;
    void quit();
    void showUnsupportedConfigurationAlert();
    void restart();
    void startUpdateChecks();

    Options options_;
    bool isTerminatingDueToUnsupportedConfiguration_ = false;
    bool isShuttingDown_ = false;
    bool isBeingRestartedByShellApp_ = false;
    bool hasEnded_ = false;
    std::shared_ptr<WexCore::AppUpdateChecker> updateChecker_;
    WexBase::Cancellable updatePreferenceObservation_;
    // Work that finishes later on the main queue (a launch's completion)
    // finds the delegate gone once this has ended.
    std::shared_ptr<HelperAppDelegate*> self_ = std::make_shared<HelperAppDelegate*>(this);
};

} // namespace WexloHelper
