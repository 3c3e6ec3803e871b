/*
 * Turns the helper on or off and carries the outcome back to the preference, the caller and the
 * widgets. A change writes the preference, hands the work to the installer and announces the
 * requested value at once; the installer's answer then hops to the main queue. Enabling ends in
 * completeOnMainQueue(). Disabling passes through finishHelperToggle() and completeDisable(),
 * which on success signals the running helper before the caller hears. Bus work goes to the
 * background queue, while preferences, alerts and completions belong on the main queue. A
 * temporary disable for onboarding shares finishHelperToggle() but leaves the preference alone.
 */
#include "Wexlo/Shell/MasterSwitchController.hpp"

#include "Wexlo/Install/HelperInstallLog.hpp"

#include "WexUI/Shell/WidgetManagerClient.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/posix/ChildProcess.hpp"

#include <QMessageBox>

#include <csignal>
#include <cerrno>
#include <stdexcept>

namespace Wexlo {

namespace {

// A message box opened window-modally on `window`; it deletes itself when closed.
void openMessageBoxSheet(platform::ui::Alert alert, QWidget* window) {
    // Made on the heap because open() returns at once, with the box still on screen. Having window
    // as its parent also ends the box if the window goes first.
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), QString::fromStdString(alert.messageText),
                                QMessageBox::NoButton, window);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    for (const auto& title : alert.buttons) box->addButton(QString::fromStdString(title), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace

// The constructor is private, so make_shared cannot reach it. The controller must be owned by a
// shared_ptr, as its methods call weak_from_this() and shared_from_this().
std::shared_ptr<MasterSwitchController> MasterSwitchController::make(Options options) {
    return std::shared_ptr<MasterSwitchController>(new MasterSwitchController(std::move(options)));
}

const std::string& MasterSwitchController::didChangeNotification() {
    static const std::string name = "masterSwitchControllerDidChange";
    return name;
}

// Fills each hook the caller left empty, so later code calls them unchecked; makeHelperLauncher is
// the exception and is checked in launchHelper().
MasterSwitchController::MasterSwitchController(Options options)
    : options_(std::move(options)), logger_(HelperInstallLog::helperInstall().prefixed("MasterSwitch")) {
    if (!options_.mainQueue) options_.mainQueue = platform::dispatch::mainQueue();
    if (!options_.background) options_.background = platform::dispatch::DispatchQueue("MasterSwitch");
    if (!options_.setHelperEnabled) {
        // Captures the installer pointer, not this, so the hook does not depend on the
        // controller's lifetime. The installer is used only by this default and the next one:
        // options without an installer must supply both hooks.
        options_.setHelperEnabled = [installer = options_.installer](bool enabled, WexloHelperInstallerV2::Completion done) {
            installer->setHelperEnabled(enabled, std::move(done));
        };
    }
    if (!options_.runningHelperApplication) {
        options_.runningHelperApplication = [installer = options_.installer] {
            return installer->stateManager()->runningHelperApplication();
        };
    }
    if (!options_.presentSheet) options_.presentSheet = openMessageBoxSheet;
    if (!options_.reloadAllTimelines) {
        options_.reloadAllTimelines = [logger = logger_] {
            try {
                WexUI::WidgetManagerClient({}).reloadAllTimelines();
            } catch (const WexBase::Error& error) {
                // An unreachable widget host ends in a warning, as the switch itself has already
                // succeeded by then.
                logger.warningLog("Widget reload failed: " + error.errorDescription());
            }
        };
    }
}

void MasterSwitchController::setHelperAppEnabled(bool enabled, QObject* sender, Completion completion) {
    if (auto* widget = qobject_cast<QWidget*>(sender); widget && widget->window()) windowForSheet_ = widget->window();
    // Written before the installer is asked. The outcome handlers are queued on the main queue, so
    // a failure's opposite write lands after this one even if the installer answers at once.
    options_.prefs.setHelperAppEnabled(enabled);
    // Held weakly so that a pending installer request does not keep the controller alive.
    std::weak_ptr<MasterSwitchController> weak = weak_from_this();
    if (enabled) {
        options_.setHelperEnabled(true, [weak, completion = std::move(completion)](const std::optional<InstallError>& failure) {
            completeOnMainQueue(failure, completion, weak);
        });
    } else {
        options_.setHelperEnabled(false, [weak, completion = std::move(completion)](const std::optional<InstallError>& failure) {
            finishHelperToggle(
                failure, weak,
                [weak, completion](bool success) {
                    if (const auto self = weak.lock()) self->completeDisable(success, completion);
                },
                true);
        });
    }
    windowForSheet_.clear();
    platform::dispatch::Notification notification{.name = didChangeNotification(), .sender = this};
    // The requested value, not a confirmed one: observers hear of it before the outcome is handled
    // and must not take it as success.
    notification.object = enabled;
    platform::dispatch::NotificationCenter::defaultCenter().post(std::move(notification));
}

// Static and given a weak pointer so that the caller's completion runs even when the controller is
// gone; the preference write then depends on the copy of prefs taken here, while the alert and
// widget reload are dropped.
void MasterSwitchController::completeOnMainQueue(const std::optional<InstallError>& failure, Completion completion,
                                                 std::weak_ptr<MasterSwitchController> controller) {
    const auto self = controller.lock();
    const auto queue = self ? *self->options_.mainQueue : platform::dispatch::mainQueue();
    auto prefs = self ? self->options_.prefs : HelperPreferences{};
    queue.async([failure, completion = std::move(completion), controller, prefs = std::move(prefs)] {
        const auto self = controller.lock();
        if (failure) {
            // The preferences are default-made if the controller had already gone, and may then
            // have no setter to call.
            if (prefs.setHelperAppEnabled) prefs.setHelperAppEnabled(false);
            if (self) self->presentInstallFailedAlert(*failure);
            if (completion) completion(false);
            return;
        }
        if (completion) completion(true);
        if (self) self->reloadWidgetTimelines(true);
    });
}

// Shared by the lasting and the temporary disable. With preferenceFollowsOutcome false, only reply
// learns the outcome: no preference is written and no alert is shown.
void MasterSwitchController::finishHelperToggle(const std::optional<InstallError>& failure,
                                                std::weak_ptr<MasterSwitchController> controller,
                                                std::function<void(bool)> reply, bool preferenceFollowsOutcome) {
    const auto self = controller.lock();
    if (!self) return;
    self->options_.mainQueue->async([failure, controller, reply = std::move(reply), preferenceFollowsOutcome] {
        const auto self = controller.lock();
        if (!self) return;
        if (failure) {
            // For a lasting disable, reply leads to completeDisable(), which queues the caller's
            // completion as a later block. The preference is therefore back to true and the alert
            // requested before the caller hears false.
            reply(false);
            if (preferenceFollowsOutcome) {
                self->options_.prefs.setHelperAppEnabled(true);
                self->presentUninstallFailedAlert();
            }
            return;
        }
        reply(true);
        if (preferenceFollowsOutcome) self->options_.prefs.setHelperAppEnabled(false);
    });
}

void MasterSwitchController::completeDisable(bool success, Completion completion) {
    // The caller hears of the outcome only after the helper was asked to terminate.
    auto complete = [completion = std::move(completion), success] {
        if (completion) completion(success);
    };
    // After a failed disable the helper stays in use, so it gets no signal and the widgets no
    // reload.
    if (!success) {
        options_.mainQueue->async(std::move(complete));
        return;
    }
    // A block of its own on the main queue, as the outcome handler's
    // preference write comes first.
    options_.mainQueue->async([self = shared_from_this(), complete = std::move(complete)] {
        self->terminateRunningHelper([self, complete] {
            self->reloadWidgetTimelines(false);
            complete();
        });
    });
}

// Runs then in every outcome: no helper found, signal sent or signal failed. The disable's
// completion hangs on it, so an early return here would leave the caller waiting.
void MasterSwitchController::terminateRunningHelper(std::function<void()> then) {
    // The look-up asks the bus who owns the helper's name and checks that
    // owner's program and identity: a round trip kept off the main queue.
    options_.background->async([self = shared_from_this(), then = std::move(then)] {
        const auto helper = self->options_.runningHelperApplication();
        // The number must be positive because POSIX kill() gives others a wider meaning: 0 signals
        // the caller's whole process group and -1 every process it may signal.
        if (helper && !helper->isTerminated && helper->processIdentifier > 0) {
            self->logger_.log("Terminating helper app with PID " + std::to_string(helper->processIdentifier));
            // SIGTERM is a request the process handles in its own time; nothing here waits for it
            // to exit before then is queued.
            if (platform::posix::sendSignal(helper->processIdentifier, SIGTERM)) {
                self->logger_.log("Helper app terminated");
            } else {
                // The disable still counts as successful: the agent is unregistered.
                self->logger_.warningLog("Failed to terminate helper app");
            }
        }
        self->options_.mainQueue->async(then);
    });
}

void MasterSwitchController::reloadWidgetTimelines(bool helperEnabled) {
    // Nothing merges these requests: two changes within the second lead to two reloads. The block
    // also keeps the controller alive until it has run.
    options_.mainQueue->asyncAfter(std::chrono::seconds(1), [self = shared_from_this(), helperEnabled] {
        self->logger_.log(std::string("Requesting WidgetKit refresh due to helperEnabled=") + (helperEnabled ? "true" : "false"));
        // The widget host is asked over the bus: off the main queue.
        self->options_.background->async([self] { self->options_.reloadAllTimelines(); });
    });
}

void MasterSwitchController::presentInstallFailedAlert(const InstallError& error) {
    using WexFoundation::LocalizedStrings;
    platform::ui::Alert alert{.messageText = LocalizedStrings::loc_InstallFailedTitle(),
                              .informativeText = error.errorDescription()};
    // The recovery action gets a button of its own, titled with the
    // suggestion; OK never runs it.
    const bool hasRecoveryButton = error.recoverySuggestion().has_value();
    // Must be pushed before OK, as the reply is compared with firstButtonResponse. With a
    // suggestion the buttons are {suggestion, OK} and the first one runs the action; without it
    // the list is {OK}, so OK is the first button and hasRecoveryButton has to rule it out.
    if (hasRecoveryButton) alert.buttons.push_back(*error.recoverySuggestion());
    alert.buttons.push_back(LocalizedStrings::loc_OKButtonTitle());
    // The action is copied into the callback, since error is only a reference and may be gone when
    // the user answers. An error with a suggestion but no action just closes the alert.
    options_.alerts->present(std::move(alert), [hasRecoveryButton, action = error.recoveryAction()](int response) {
        if (hasRecoveryButton && response == platform::ui::firstButtonResponse && action) action();
    });
}

void MasterSwitchController::presentUninstallFailedAlert() {
    using WexFoundation::LocalizedStrings;
    platform::ui::Alert alert{.messageText = LocalizedStrings::loc_UninstallFailedTitle(),
                              .informativeText = LocalizedStrings::loc_UninstallFailedMessage(),
                              .buttons = {LocalizedStrings::loc_OKButtonTitle()}};
    if (auto* window = windowForSheet_.data()) {
        options_.presentSheet(std::move(alert), window);
    } else {
        options_.alerts->present(std::move(alert), [](int) {});
    }
}

// Looks the helper up directly on the calling thread, unlike terminateRunningHelper(). With no
// live helper it returns silently; the reason is checked, and a skip logged, only when there is
// something to disable.
void MasterSwitchController::disableHelperTemporarilyIfNeeded(AppOnboardingLaunchReason reason) {
    const auto helper = options_.runningHelperApplication();
    if (!helper || helper->isTerminated) return;
    if (reason != AppOnboardingLaunchReason::hasSaidGoodbye) {
        logger_.log("Onboarding launch was not due to Orvane upgrade install, will not temporarily disable helper.");
        return;
    }
    logger_.log("Temporarily disabling helper for Orvane upgrade install");
    std::weak_ptr<MasterSwitchController> weak = weak_from_this();
    // Goes to the installer hook directly rather than through setHelperAppEnabled(), so the stored
    // choice, the change notification and the widget timelines are untouched, and a failure is
    // only logged.
    options_.setHelperEnabled(false, [weak](const std::optional<InstallError>& failure) {
        finishHelperToggle(
            failure, weak,
            [weak](bool success) {
                const auto self = weak.lock();
                if (!self) return;
                if (success) {
                    self->logger_.log("Successfully disabled helper temporarily for Orvane upgrade install");
                } else {
                    self->logger_.warningLog("Error disabling helper temporarily for Orvane upgrade install");
                }
            },
            false);
    });
}

bool MasterSwitchController::launchHelper() {
    // A missing hook is a setup error and throws, whereas a failed connection is logged and
    // returned as false.
    if (!options_.makeHelperLauncher) throw std::logic_error("MasterSwitchController has no helper launcher");
    auto launcher = options_.makeHelperLauncher();
    {
        // The lock covers only the pointer swap, not attemptConnection(), which blocks; otherwise
        // helperLauncher() would stall for the whole attempt. If attempts overlap, the latest
        // launcher replaces the earlier one here, and the local copy keeps the earlier one alive
        // until its attempt ends.
        WexBase::UnfairLockGuard guard(launcherLock_);
        helperLauncher_ = launcher;
    }
    bool launched = false;
    try {
        launcher->attemptConnection();
        logger_.log("Helper launch request succeeded");
        launched = true;
    } catch (const WexBase::Error& error) {
        logger_.errorLog("Helper launch failed: " + error.errorDescription());
    }
    WexBase::UnfairLockGuard guard(launcherLock_);
    // A later attempt's launcher stays until that attempt ends.
    if (helperLauncher_ == launcher) helperLauncher_.reset();
    return launched;
}

// Null when no attempt is running. The caller gets a shared_ptr of its own, so the launcher stays
// valid even if launchHelper() drops it right after.
std::shared_ptr<WexUI::WexloHelperLauncher> MasterSwitchController::helperLauncher() const {
    WexBase::UnfairLockGuard guard(launcherLock_);
    return helperLauncher_;
}

} // namespace Wexlo
