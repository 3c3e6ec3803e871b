#pragma once

// What Wexlo runs, built in this order, owned here and handed to what uses
// them:
//   1. the stores (settings, device knowledge, registry, preferences) and
//      telemetry; this computer's record, its power events, the widget
//      cache and the desktop's pictures (installed: the wallpaper view
//      behind the panes' style previews asks the process's);
//   2. the desktop's workspace and URL opener, the update centre;
//   3. the helper's installation and the master switch, the client of the
//      helper's name, the shell's helper hub (ShellAppServices) with the
//      device settings it feeds, the display manager;
//   4. the documentation, the about window's manager and the feedback
//      service's client;
//   5. the onboarding's collaborators (the one intro step, BlueZ when
//      there is a system bus, the desktop's notifications, the dashboard
//      signal), the responder chain and the deep-link handler;
//   6. the delegate, the application's main menu and the settings window
//      (PreferencesWindowController over SettingsEnvironment::live, made on
//      first use).
//
// GUARANTEES
// - Made, launched and stopped on the main thread; launch() runs the
//   delegate's will- and did-finish-launching steps.
// - stop() ends deliveries first (the deep-link subscription, the
//   delegate's windows and timers), then takes the services down in reverse
//   order of construction, each installation before its service. Later
//   calls do nothing.
//
//   SettingsAppRuntime runtime({.alerts = makeMessageBoxAlertPresenter()});
//   postToMain([&] { runtime.launch(); });
//   application.exec();
//   runtime.stop();

#include "Wexlo/App/DeepLinkHandler.hpp"
#include "Wexlo/App/SettingsAppDelegate.hpp"
#include "Wexlo/Onboarding/AppOnboardingFlow.hpp"
#include "Wexlo/Settings/SettingsEnvironment.hpp"

#include "WexFoundation/Concurrency/RuntimeThreads.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include <memory>

namespace platform::workspace {
class Workspace;
}

namespace Wexlo {

class WXPreferencesApplication;

class SettingsAppRuntime {
public:
    struct Options {
        // Application-modal alerts.
        std::shared_ptr<platform::ui::AlertPresenter> alerts;
        // The application object (the menu's About entry); none: the delegate's.
        WXPreferencesApplication* application = nullptr;
        // The desktop (links, files shown in the file manager); none: the desktop's own.
        std::shared_ptr<platform::workspace::Workspace> workspace{};
    };

    explicit SettingsAppRuntime(Options options);
    ~SettingsAppRuntime();
    SettingsAppRuntime(const SettingsAppRuntime&) = delete;
    SettingsAppRuntime& operator=(const SettingsAppRuntime&) = delete;

    SettingsAppDelegate& delegate();
    DeepLinkHandler& deepLinks();

    // What the runtime hands out, as the application makes it: the
    // settings window's services (the panes' options are made over them),
    // the onboarding's step makers and the diagnosis steps.
    SettingsEnvironment::Services settingsServices() const;
    AppOnboardingFlow::Environment onboardingEnvironment();
    std::vector<TellkitCore::DiagnosisStepType> diagnosisSteps();

    void launch();
    void stop();

private:
    struct Services;
    // Made first, stopped last: the queues the services share.
    WexFoundation::RuntimeThreads threads_;
    std::unique_ptr<Services> services_;
};

} // namespace Wexlo
