#pragma once

// The helper's on/off switch of the settings application: it stores the
// user's choice, runs the installer, reports the installer's failures in
// alerts, stops the running helper after a disable and has the widgets
// reload after each change it made.
//
// GUARANTEES
// - setHelperAppEnabled() runs on the main queue. It stores
//   isHelperAppEnabled first, then asks the installer, clears windowForSheet
//   and posts "masterSwitchControllerDidChange" (the requested Boolean as
//   Notification::object) once, at once, whatever the outcome.
// - Its completion runs once, on the main queue, true for success. A failed
//   enable writes false again and shows "Install Failed"; a failed disable
//   writes true again and shows "Uninstall Failed". A successful disable
//   writes false, asks the checked running helper (the state manager's
//   runningHelperApplication, never a process found by name) to terminate
//   with SIGTERM, and only then completes.
// - 1.0 s after a successful change the widget timelines are reloaded; never
//   after a failure.
// - An alert's recovery action runs only from the button titled with the
//   recovery suggestion; without a suggestion there is only "OK", which
//   closes the alert.
// - The installer's outcome handlers hold the controller weakly.
//
//   auto masterSwitch = MasterSwitchController::make(options);   // in the settings application's runtime
//   masterSwitch->setHelperAppEnabled(true, button, [](bool ok) { ... });

#include "Wexlo/Install/HelperPreferences.hpp"
#include "Wexlo/Install/WexloHelperInstallerV2.hpp"
#include "Wexlo/Onboarding/AppOnboardingLaunchReason.hpp"

#include "WexUI/Shell/WexloHelperLauncher.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/ui/AlertPresenter.hpp"
#include "platform/workspace/Workspace.hpp"

#include "WexBase/UnfairLock.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Wexlo {

class MasterSwitchController : public std::enable_shared_from_this<MasterSwitchController> {
public:
    using Completion = std::function<void(bool success)>;

    struct Options {
        std::shared_ptr<WexloHelperInstallerV2> installer;
        HelperPreferences prefs;
        // Application-modal alerts.
        std::shared_ptr<platform::ui::AlertPresenter> alerts;
        // The widget centre's reloadAllTimelines, run on `background`.
        // Default: WidgetManagerClient::reloadAllTimelines() (the widget host's ReloadAllTimelines).
        std::function<void()> reloadAllTimelines{};
        // Default: the main queue in force when made.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
        // The installer's road. Default: installer->setHelperEnabled.
        std::function<void(bool enabled, WexloHelperInstallerV2::Completion)> setHelperEnabled{};
        // The checked running helper. Default: the installer's state manager's.
        std::function<std::optional<platform::workspace::RunningApplication>()> runningHelperApplication{};
        // Shows an alert window-modally on a window (the reply is ignored).
        // Default: a message box opened on that window.
        std::function<void(platform::ui::Alert, QWidget* window)> presentSheet{};
        // Makes the launcher of launchHelper(); required for it.
        std::function<std::shared_ptr<WexUI::WexloHelperLauncher>()> makeHelperLauncher{};
        // Where the running helper is looked up (a bus round trip). Default: a queue of its own.
        std::optional<platform::dispatch::DispatchQueue> background{};
    };

    static std::shared_ptr<MasterSwitchController> make(Options options);

    // The notification posted by each setHelperAppEnabled(), its object the Boolean.
    static const std::string& didChangeNotification();

    const std::shared_ptr<WexloHelperInstallerV2>& installer() const { return options_.installer; }

    // sender: the control that asked; its window becomes windowForSheet
    // while the call runs (none, or an object without a window, leaves it).
    void setHelperAppEnabled(bool enabled, QObject* sender, Completion completion);
    void setHelperAppEnabled(bool enabled, Completion completion) { setHelperAppEnabled(enabled, nullptr, std::move(completion)); }

    // Stops the running helper while onboarding runs for a user who comes
    // from the earlier major version (hasSaidGoodbye); the preference stays.
    void disableHelperTemporarilyIfNeeded(AppOnboardingLaunchReason reason);

    // One attempt to bring the helper up; blocks, so never on the main queue.
    // False when the launcher failed (logged).
    bool launchHelper();

    // The window of the control that started the current change; empty at rest.
    QWidget* windowForSheet() const { return windowForSheet_.data(); }
    std::shared_ptr<WexUI::WexloHelperLauncher> helperLauncher() const;

private:
    explicit MasterSwitchController(Options options);

    // The enable outcome, on the main queue.
    static void completeOnMainQueue(const std::optional<InstallError>& failure, Completion completion,
                                    std::weak_ptr<MasterSwitchController> controller);
    // The disable outcome; reply gets whether it succeeded.
    static void finishHelperToggle(const std::optional<InstallError>& failure, std::weak_ptr<MasterSwitchController> controller,
                                   std::function<void(bool)> reply, bool preferenceFollowsOutcome);
    void completeDisable(bool success, Completion completion);
    // Terminates the checked helper (looked up off the main queue), then runs `then` on the main queue.
    void terminateRunningHelper(std::function<void()> then);
    void reloadWidgetTimelines(bool helperEnabled);
    void presentInstallFailedAlert(const InstallError& error);
    void presentUninstallFailedAlert();

    Options options_;
    WexFoundation::DiskLog logger_;
    QPointer<QWidget> windowForSheet_;
    mutable WexBase::UnfairLock launcherLock_;
    std::shared_ptr<WexUI::WexloHelperLauncher> helperLauncher_ WEX_GUARDED_BY(launcherLock_);
};

} // namespace Wexlo
