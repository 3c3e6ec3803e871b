/*
 * Gates the launch, then decides whether a request to end the process needs the user's consent.
 * Every path to exitProcess sets hasEnded_ first, and terminate(), terminateOnSignal() and the
 * alert's reply return early once it is set. quit() is the path that runs standDown; the
 * disabled-helper exit and Restart go around it.
 */
#include "helper/HelperAppDelegate.hpp"

#include "helper/HelperLifecycleLog.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexUI/WexUIConstants.hpp"

#include <string>

namespace WexloHelper {

namespace {

using WexFoundation::LocalizedStrings;

const WexFoundation::DiskLog& delegateLog() {
    static const WexFoundation::DiskLog log(WexUI::WexUIConstants::subsystemName(), "HelperAppDelegate");
    return log;
}

} // namespace

HelperAppDelegate::HelperAppDelegate(Options options) : options_(std::move(options)) {}

void HelperAppDelegate::applicationDidFinishLaunching() {
    if (options_.launchContext != HelperLaunchContext::launchAgent) {
        // Without a window to show the alert in, the line says what the alert would.
        isTerminatingDueToUnsupportedConfiguration_ = true;
        options_.say("Unsupported Configuration: WexloHelper can’t be run directly. Please enable Wexlo in settings.");
        // The flag has to be set before this call: isQuitSilent() reads it, and without it an
        // alert presenter would ask for confirmation.
        terminate();
        return;
    }
    // An unset value counts as false in both reads: with neither key set, the test is true and the
    // helper ends. A standard default of true skips the group read altogether.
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
}

void HelperAppDelegate::receivedShutdownNotification() {
    delegateLog().log("receivedShutdownNotification(_:)");
    isShuttingDown_ = true;
}

void HelperAppDelegate::shellAppWillRestartHelper() {
    delegateLog().log("shellAppWillRestartHelper()");
    isBeingRestartedByShellApp_ = true;
}

bool HelperAppDelegate::isQuitSilent() const {
    // A missing alert presenter counts as silent, which is what lets terminate() use
    // options_.alerts without a null check.
    return options_.standardBool("WMSkipHelperTerminationConfirmation").value_or(false) || isShuttingDown_ ||
           isBeingRestartedByShellApp_ || isTerminatingDueToUnsupportedConfiguration_ ||
           options_.hasHandledEnableHelperDeepLink() || !options_.alerts;
}

void HelperAppDelegate::terminate() {
    if (hasEnded_) return;
    if (isQuitSilent()) return quit();
    options_.prepareForPotentialAppTermination();
    platform::ui::Alert alert{
        .messageText = LocalizedStrings::RESTART_HELPER_ALERT_TITLE(),
        .informativeText = LocalizedStrings::RESTART_HELPER_ALERT_MESSAGE(),
        .buttons = {LocalizedStrings::RESTART_HELPER_ALERT_CONFIRM_QUIT_BUTTON(),
                    LocalizedStrings::RESTART_HELPER_ALERT_CONFIRM_BUTTON(), LocalizedStrings::loc_CancelButtonTitle()},
    };
    // The reply captures a bare this, so the delegate must outlive the open alert.
    options_.alerts->present(std::move(alert), [this](int response) {
        // A signal may have ended the helper while the alert was open.
        if (hasEnded_) return;
        if (response == platform::ui::firstButtonResponse) return quit();
        // Replies follow the order of the buttons: the first is Quit, the next Restart. Cancel
        // matches neither and changes no state, so a later terminate() asks again.
        if (response == platform::ui::firstButtonResponse + 1) {
            // At once, as the product does: the stand-downs are skipped, which
            // is harmless here since the next helper takes their clients over.
            hasEnded_ = true;
            options_.exitProcess(restartExitStatus);
        }
    });
}

void HelperAppDelegate::terminateOnSignal() {
    if (hasEnded_) return;
    // An open quit alert is closed first; its reply (abort) then finds the delegate ended.
    if (options_.alerts) options_.alerts->dismissAll();
    quit();
}

void HelperAppDelegate::applicationWillTerminate() {
    delegateLog().log("applicationWillTerminate(_:)");
    options_.standDown();
}

void HelperAppDelegate::quit() {
    // Set before the callbacks run, so that a terminate() made from within standDown or
    // exitProcess returns at once.
    hasEnded_ = true;
    applicationWillTerminate();
    options_.exitProcess(0);
}

} // namespace WexloHelper
