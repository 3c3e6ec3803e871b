/*
 * Takes the helper from launch to exit, with its effects on the system supplied through Options.
 * Launch either refuses the wrong launch context, exits because the helper is disabled, or starts
 * the coordinator and then the update checks. Requests to end go through terminate(), which uses
 * the state flags to choose between asking and quitting silently; a signal skips it. hasEnded_ is
 * set before the process is told to exit, so that late alert replies and repeated requests do
 * nothing.
 */
#include "helper/App/HelperAppDelegate.hpp"

#include "helper/App/HelperLifecycleLog.hpp"
#include "helper/Localization/HelperStrings.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexUI/WexUIConstants.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/workspace/OpenURL.hpp"

#include <algorithm>
#include <string>

namespace WexloHelper {

namespace {

using WexFoundation::LocalizedStrings;

// Built at first use, so the subsystem name is not asked for during static initialisation.
const WexFoundation::DiskLog& delegateLog() {
    static const WexFoundation::DiskLog log(WexUI::WexUIConstants::subsystemName(), "HelperAppDelegate");
    return log;
}

// The platform level from which the media-key tap's client is ended too.
const LodoFoundation::SoftwareVersion kMediaKeyStandDownVersion{27, 0, 0};

// Plain ASCII ranges, independent of the locale. A slash, colon or at sign fails, so no path, port
// or user part can slip into the address.
bool isHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

} // namespace

HelperAppDelegate::HelperAppDelegate(Options options) : options_(std::move(options)) {}

HelperAppDelegate::~HelperAppDelegate() = default;

// Returns the reason as text, or nothing when the program may be started.
std::optional<std::string> HelperAppDelegate::whyProgramCannotStart(const std::filesystem::path& program) {
    if (program.empty()) return std::string("the helper's program cannot be found");
    std::error_code error;
    // The overload with an error code does not throw, so a missing file becomes a reason instead
    // of an exception. Links are followed: a link to an executable file counts as one.
    const auto status = std::filesystem::status(program, error);
    using std::filesystem::perms;
    // One execute bit of the three is enough: mode 0744 passes, 0644 does not. This does not ask
    // whether the current user holds that bit.
    if (error || !std::filesystem::is_regular_file(status) ||
        (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) == perms::none) {
        return program.string() + " is no longer installed";
    }
    return std::nullopt;
}

// "a.b" passes, while ".b", "-b", "a/b" and an empty host give nothing. The empty test comes first
// because front() needs at least one character.
std::optional<std::string> HelperAppDelegate::helpPageURL(std::string_view webHost) {
    // A build setting, yet checked: only a host name may form the address.
    if (webHost.empty() || webHost.front() == '.' || webHost.front() == '-' ||
        !std::all_of(webHost.begin(), webHost.end(), isHostNameCharacter)) {
        return std::nullopt;
    }
    return "https://" + std::string(webHost) + "/help";
}

void HelperAppDelegate::applicationWillFinishLaunching() {
    options_.activateUserNotifications();
    options_.loadFocusFilterState();
}

void HelperAppDelegate::applicationDidFinishLaunching() {
    // Judged before the preferences, so a helper started the wrong way shows its alert even when
    // it is disabled.
    if (options_.launchContext != HelperLaunchContext::launchAgent) return showUnsupportedConfigurationAlert();
    // Unset preferences count as false: with neither stored, the helper is disabled and exits with
    // 0 before the coordinator starts.
    if (!options_.standardBool("WMIgnoreHelperDisabledOnLaunch").value_or(false) &&
        !options_.groupBool("isHelperAppEnabled").value_or(false)) {
        const std::string line = "WexloHelper will now terminate because the helper app is disabled in preferences";
        delegateLog().errorLog(line);
        options_.say(line);
        hasEnded_ = true;
        options_.exitProcess(0);
        return;
    }
    options_.startCoordinator();
    registerForRemoteNotifications();
    startUpdateChecks();
}

void HelperAppDelegate::showUnsupportedConfigurationAlert() {
    // Set before either path below, so that terminate() neither asks for confirmation nor records
    // a quit by the user.
    isTerminatingDueToUnsupportedConfiguration_ = true;
    if (!options_.alerts) {
        // Without a display the line says what the alert would.
        options_.say(HelperStrings::unsupportedLaunchContextAlertTitle() + ": " +
                     HelperStrings::unsupportedLaunchContextAlertMessage());
        terminate();
        return;
    }
    platform::ui::Alert alert{
        .messageText = HelperStrings::unsupportedLaunchContextAlertTitle(),
        .informativeText = HelperStrings::unsupportedLaunchContextAlertMessage(),
        .buttons = {HelperStrings::openSettingsButton(), HelperStrings::quitButton()},
        .style = platform::ui::Alert::Style::informational,
    };
    // The reply may arrive after the delegate is gone, so the weak token is tested before this is
    // used. The launch callback holds only the token, as it may come later still.
    options_.alerts->present(std::move(alert), [this, self = std::weak_ptr(self_)](int response) {
        if (self.expired() || hasEnded_) return;
        // Any reply but the first button, an aborted alert included, ends the helper.
        if (response != platform::ui::firstButtonResponse) return terminate();
        // Whatever the launch's outcome, the helper then quits.
        options_.launchSettings([self](bool) {
            if (const auto delegate = self.lock()) (*delegate)->terminate();
        });
    });
}

// Goes straight to the failure handler, which only logs, so launching carries on.
void HelperAppDelegate::registerForRemoteNotifications() {
    didFailToRegisterForRemoteNotifications("remote notifications are not available on this platform");
}

void HelperAppDelegate::didFailToRegisterForRemoteNotifications(std::string_view description) {
    delegateLog().errorLog("didFailToRegisterForRemoteNotificationsWithError: " + std::string(description));
}

// Needs both the backend and the notifier; without either, updateChecker_ stays empty and nothing
// is observed. The preference is read once for the checker's starting state, later changes come
// through the observer, and the periodic checks begin last.
void HelperAppDelegate::startUpdateChecks() {
    if (!options_.updateBackend || !options_.updateNotifier) return;
    updateChecker_ = std::make_shared<WexCore::AppUpdateChecker>(
        options_.updateBackend, options_.updateNotifier, options_.isAutomaticallyCheckForUpdatesEnabled(),
        options_.updateCheckerOptions);
    // Changes may arrive on any thread; the checker is switched on the main
    // queue, and only while it lives.
    updatePreferenceObservation_ =
        options_.observeAutomaticallyCheckForUpdates([checker = std::weak_ptr(updateChecker_)](bool enabled) {
            platform::dispatch::postToMain([checker, enabled] {
                const auto live = checker.lock();
                if (!live) return;
                delegateLog().log(std::string("Changing update checker enabled setting to ") + (enabled ? "true" : "false"));
                live->setIsEnabled(enabled);
            });
        });
    updateChecker_->startPeriodicChecks();
}

// Tries the web page, then the bundled document, and otherwise only reports. A placeholder address
// counts as no web page, although it is a well-formed one.
void HelperAppDelegate::showHelp() {
    const auto url = helpPageURL(options_.webHost);
    if (url && !platform::workspace::isPlaceholderAddress(*url)) return options_.openURL(*url);
    if (!options_.helpDocument.empty()) return options_.openURL(options_.helpDocument);
    const std::string line = "No help page: this copy of Wexlo has neither a web host nor its help document";
    delegateLog().errorLog(line);
    options_.say(line);
}

// The empty callback means nobody waits for the outcome, unlike the launch from the alert, which
// ends the helper afterwards.
void HelperAppDelegate::launchParentApp() { options_.launchSettings({}); }

// Only leaves a mark: a later terminate() then quits without asking and without recording a quit
// by the user.
void HelperAppDelegate::receivedShutdownNotification() {
    delegateLog().log("receivedShutdownNotification(_:)");
    isShuttingDown_ = true;
}

void HelperAppDelegate::shellAppWillRestartHelper() {
    delegateLog().log("shellAppWillRestartHelper()");
    isBeingRestartedByShellApp_ = true;
}

// Silent is not the same as not by the user. The skip preference, the deep link and missing alerts
// suppress the question, but terminate() still records such a quit as the user's own.
bool HelperAppDelegate::isQuitSilent() const {
    return options_.standardBool("WMSkipHelperTerminationConfirmation").value_or(false) || isShuttingDown_ ||
           isBeingRestartedByShellApp_ || isTerminatingDueToUnsupportedConfiguration_ ||
           options_.hasHandledEnableHelperDeepLink() || !options_.alerts;
}

void HelperAppDelegate::terminate() {
    if (hasEnded_) return;
    // The user's own quit, not a shutdown or a restart someone else asked for.
    const bool byUser = !isShuttingDown_ && !isBeingRestartedByShellApp_ && !isTerminatingDueToUnsupportedConfiguration_;
    // byUser is copied before an alert opens, so the reply uses the value from the time of the
    // request. With only the skip preference set, markQuitByUser() runs and then quit(); after a
    // shutdown notice, only quit() runs.
    const auto quitByUser = [this, byUser] {
        if (byUser) options_.markQuitByUser();
        quit();
    };
    if (isQuitSilent()) return quitByUser();
    // Reached only when the user is about to be asked; silent quits skip this preparation.
    options_.prepareForPotentialAppTermination();
    platform::ui::Alert alert{
        .messageText = LocalizedStrings::RESTART_HELPER_ALERT_TITLE(),
        .informativeText = LocalizedStrings::RESTART_HELPER_ALERT_MESSAGE(),
        .buttons = {LocalizedStrings::RESTART_HELPER_ALERT_CONFIRM_QUIT_BUTTON(),
                    LocalizedStrings::RESTART_HELPER_ALERT_CONFIRM_BUTTON(), LocalizedStrings::loc_CancelButtonTitle()},
    };
    options_.alerts->present(std::move(alert), [this, quitByUser](int response) {
        if (hasEnded_) return;
        // Replies follow the order of the buttons above: the first quits, the next restarts, and
        // Cancel or a dismissed alert leaves the helper running. Reordering the buttons means
        // changing these tests too.
        if (response == platform::ui::firstButtonResponse) return quitByUser();
        if (response == platform::ui::firstButtonResponse + 1) restart();
    });
}

// An empty answer from whyNoRestart() means a restart is possible. The other path needs
// options_.alerts, which is present when terminate() leads here, since that happens only from an
// alert's reply.
void HelperAppDelegate::restart() {
    const auto why = options_.whyNoRestart();
    if (!why) {
        // At once, as the product does: the stand-downs are skipped, which
        // is harmless here since the next helper takes their clients over.
        hasEnded_ = true;
        options_.exitProcess(restartExitStatus);
        return;
    }
    const std::string line = "Cannot restart: " + *why + "; quitting";
    delegateLog().errorLog(line);
    options_.say(line);
    platform::ui::Alert alert{
        .messageText = HelperStrings::cannotRestartAlertTitle(),
        .informativeText = HelperStrings::cannotRestartAlertMessage(),
        .buttons = {LocalizedStrings::loc_OKButtonTitle()},
        .style = platform::ui::Alert::Style::critical,
    };
    // The alert only informs: whatever the reply, the helper quits, unless it has ended meanwhile.
    options_.alerts->present(std::move(alert), [this, self = std::weak_ptr(self_)](int) {
        if (self.expired() || hasEnded_) return;
        quit();
    });
}

// Goes to quit() directly, with no question and no markQuitByUser().
void HelperAppDelegate::terminateOnSignal() {
    if (hasEnded_) return;
    // An open alert is closed first; its reply (abort) then finds the delegate ended.
    if (options_.alerts) options_.alerts->dismissAll();
    quit();
}

void HelperAppDelegate::applicationWillTerminate() {
    delegateLog().log("applicationWillTerminate(_:)");
    if (options_.systemAssist) options_.systemAssist->willTerminate();
    // The bound is inclusive: 27.0.0 invalidates the interceptor, 26.9 leaves it alone.
    if (options_.keyInterceptor && options_.platformVersion >= kMediaKeyStandDownVersion) {
        options_.keyInterceptor->invalidate();
    }
}

// The order matters: the flag first, so a terminate() set off by the stand-downs returns at once,
// then the stand-downs, and the exit last, since nothing can be counted on to run after it.
void HelperAppDelegate::quit() {
    hasEnded_ = true;
    applicationWillTerminate();
    options_.exitProcess(0);
}

} // namespace WexloHelper
