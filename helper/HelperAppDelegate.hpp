#pragma once

// The helper's application delegate: the launch gate and the quit and
// restart paths. Everything the user sees belongs to the services
// coordinator, which the delegate starts once the gate lets it.
//
// GUARANTEES
// - Every method runs on the main queue (the runtime posts signals and bus
//   calls there).
// - applicationDidFinishLaunching(): a context other than launchAgent makes
//   an unsupported-configuration quit (silent, with callbacks); a disabled
//   helper (isHelperAppEnabled off in the app-group suite, read as the suite
//   answers it, registered defaults included, unless the standard default
//   WMIgnoreHelperDisabledOnLaunch is on) ends with status 0 before the
//   coordinator starts; otherwise the coordinator starts.
// - terminate(): a silent quit (WMSkipHelperTerminationConfirmation,
//   power-off, a restart announced by the settings application, an
//   unsupported configuration, the settings application's enable-helper
//   link) runs applicationWillTerminate() and ends with
//   0. Otherwise the coordinator prepares and the Quit/Restart/Cancel alert
//   asks: Quit ends as a silent quit does, Restart ends with 90 at once
//   (no termination callback), Cancel keeps running.
// - terminateOnSignal(): closes an open alert first, then quits silently.
// - The flags are never cleared: after a restart announcement that no
//   restart follows, a later quit is not confirmed (kept as the product does).
//
//   HelperAppDelegate delegate(options);
//   delegate.applicationDidFinishLaunching();
//   ...
//   delegate.terminate();

#include "helper/HelperLaunchContext.hpp"

#include "platform/ui/AlertPresenter.hpp"

#include <functional>
#include <memory>
#include <optional>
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
        // What other processes' services are told when the helper ends (the
        // HUD suppression and media-key clients, once they exist).
        std::function<void()> standDown = [] {};
        // Where the delegate's own lines go (besides its log): standard error.
        std::function<void(std::string_view line)> say = [](std::string_view) {};
    };

    explicit HelperAppDelegate(Options options);

    void applicationDidFinishLaunching();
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

private:
    bool isQuitSilent() const;
    void quit();

    Options options_;
    bool isTerminatingDueToUnsupportedConfiguration_ = false;
    bool isShuttingDown_ = false;
    bool isBeingRestartedByShellApp_ = false;
    bool hasEnded_ = false;
};

} // namespace WexloHelper
