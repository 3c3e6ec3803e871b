/*
 * Brings the login agent in line with the helper preference and publishes whether the user still
 * has to approve it. activate() subscribes to the application becoming active and, once onboarding
 * is over, enables the agent if the preference is on; installing and uninstalling go through the
 * same setEnabled. While the preference is on, a change is followed by a fresh status read, made
 * on the calling thread, whose result is published on the main queue.
 */
#include "Wexlo/Install/ServiceManagementHelperInstaller.hpp"

#include "Wexlo/Install/HelperInstallLog.hpp"
#include "Wexlo/Install/SMLoginItemLegacyShim.hpp"
#include "Wexlo/Onboarding/AppOnboardingFlow.hpp"

#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <system_error>

namespace Wexlo {

using platform::loginagent::LoginAgentStatus;

// activate() relies on weak_from_this(), so the instance must be owned by a shared_ptr. Without
// one the observer's lock() would yield null and notifications would be ignored.
std::shared_ptr<ServiceManagementHelperInstaller> ServiceManagementHelperInstaller::make(Options options) {
    return std::shared_ptr<ServiceManagementHelperInstaller>(new ServiceManagementHelperInstaller(std::move(options)));
}

const std::string& ServiceManagementHelperInstaller::applicationDidBecomeActiveNotification() {
    static const std::string name = "WexloApplicationDidBecomeActiveNotification";
    return name;
}

const ServiceManagementHelperInstaller::ApprovalRequired& ServiceManagementHelperInstaller::ApprovalRequired::helperInstall() {
    using WexFoundation::LocalizedStrings;
    // Built on the first call and shared from then on, so the texts keep the language of that
    // moment. refreshStatus changes isSkippable on a copy.
    static const ApprovalRequired requirement{.errorDescription = LocalizedStrings::HELPER_INSTALL_PERMISSION_REQUIRED_MESSAGE(),
                                              .title = LocalizedStrings::PERMISSION_REQUIRED_TITLE(),
                                              .message = LocalizedStrings::HELPER_INSTALL_PERMISSION_REQUIRED_MESSAGE(),
                                              .isSkippable = true};
    return requirement;
}

ServiceManagementHelperInstaller::ServiceManagementHelperInstaller(Options options)
    : options_(std::move(options)), logger_(HelperInstallLog::helperInstall().prefixed("ServiceManagement")) {
    if (!options_.isOnboardingRequired) {
        // Captures a copy of the preferences rather than the installer, so the function does not
        // depend on the installer's lifetime.
        options_.isOnboardingRequired = [prefs = options_.prefs] {
            return AppOnboardingFlow::isOnboardingRequired(platform::defaults::Defaults::standard(), prefs);
        };
    }
    if (options_.homeDirectory.empty()) options_.homeDirectory = WexFoundation::ProcessInfo::realHomeDirectory();
    if (!options_.mainQueue) options_.mainQueue = platform::dispatch::mainQueue();
    if (!options_.background) options_.background.emplace("HelperInstall.Status");
}

void ServiceManagementHelperInstaller::activate() {
    // The exchange lets exactly one call through, even when two threads arrive together, so there
    // is never a second subscription.
    if (activated_.exchange(true)) return;
    logger_.log("activate()");
    checkLegacyPropertyLists();
    if (options_.prefs.isHelperAppEnabled()) logStatusAndRefresh();

    // The subscription lasts as long as the installer; each delivery reads
    // the status in the background, never on the main queue.
    becameActive_ = platform::dispatch::NotificationCenter::defaultCenter().addObserver(
        applicationDidBecomeActiveNotification(), nullptr, *options_.mainQueue,
        [weak = weak_from_this()](const platform::dispatch::Notification&) {
            const auto self = weak.lock();
            if (!self) return;
            self->logger_.log("Application became active, checking status again");
            self->options_.background->async([weak] {
                // Locked again because the installer may have gone between the notification and
                // this job; the weak capture keeps a queued job from prolonging its life. The
                // preference is read here too, so the job goes by its value at the time it runs.
                const auto installer = weak.lock();
                if (installer && installer->options_.prefs.isHelperAppEnabled()) installer->logStatusAndRefresh();
            });
        });

    // During onboarding nothing is registered, but the subscription above is already in place, so
    // the status is still checked when the application becomes active.
    if (options_.isOnboardingRequired()) return;
    if (options_.prefs.isHelperAppEnabled()) {
        logger_.log("Setting services enabled due to preference");
        // setEnabled passes a failed registration on; here it is logged and activation still
        // counts as done, so a later activate() does not try again.
        try {
            setEnabled(true);
        } catch (const std::exception& error) {
            logger_.errorLog(std::string("Enablement due to preference failed with error: ") + error.what());
        }
    }
}

void ServiceManagementHelperInstaller::checkLegacyPropertyLists() {
    const auto name = WexBase::BuildIdentity::vendorPrefix() + ".WexloHelper.plist";
    for (const auto& path : {options_.machineLaunchAgentsFolder / name,
                             options_.homeDirectory / "Library" / "LaunchAgents" / name}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) {
            logger_.log("Found legacy agent plist at " + path.string() + ", removing...");
        }
    }
}

// Unlike activate(), lets a failure reach the caller. The preference itself is not written here.
void ServiceManagementHelperInstaller::installHelper() {
    logger_.log("installHelper()");
    setEnabled(true);
}

void ServiceManagementHelperInstaller::uninstallHelper() {
    logger_.log("uninstallHelper()");
    setEnabled(false);
}

void ServiceManagementHelperInstaller::setEnabled(bool enabled) {
    // The old login item is switched off in both directions, whatever `enabled` says.
    SMLoginItemLegacyShim::setEnabled(false, WexFoundation::kHelperAppBundleID());
    std::exception_ptr failure;
    // The failure is held back until the status has been read, so that the published state also
    // follows a failed change. The caller then gets the original exception.
    try {
        changeServiceState(enabled);
    } catch (const std::exception& error) {
        logger_.errorLog(std::string("Helper agent set enabled error: ") + error.what());
        failure = std::current_exception();
    }
    // Skipped while the preference is off; the published values then stay as they were.
    if (options_.prefs.isHelperAppEnabled()) logStatusAndRefresh();
    if (failure) std::rethrow_exception(failure);
}

void ServiceManagementHelperInstaller::changeServiceState(bool enabled) {
    auto& agent = *options_.agentService;
    const auto status = agent.status();
    const auto service = agent.description();
    if (enabled) {
        // Kept as it is: enabling registers again for every status but enabled,
        // requiresApproval included, which is how a user's approval is taken up.
        if (status == LoginAgentStatus::enabled) {
            logger_.log("Ignoring state change request for " + service + ": service is already enabled");
            return;
        }
        agent.registerAgent();
        logger_.log("Successfully registered " + service);
        return;
    }
    // Only an enabled agent is unregistered. Any other status, requiresApproval included, leads to
    // the log line below and leaves the agent as it is.
    if (status == LoginAgentStatus::enabled) {
        agent.unregisterAgent();
        logger_.log("Successfully unregistered " + service);
        return;
    }
    logger_.log("Ignoring state change request for " + service + ": service is already disabled");
}

// Catches LoginAgentError only; an exception of another type goes on to the caller.
void ServiceManagementHelperInstaller::logStatusAndRefresh() {
    // A session that cannot tell the status leaves the published state as it was.
    try {
        logger_.log("Helper status: " + platform::loginagent::description(options_.agentService->status()));
        refreshStatus();
    } catch (const platform::loginagent::LoginAgentError& error) {
        logger_.errorLog("Helper status unavailable: " + error.errorDescription());
    }
}

void ServiceManagementHelperInstaller::refreshStatus() {
    auto& agent = *options_.agentService;
    const bool requiresApproval = agent.status() == LoginAgentStatus::requiresApproval;
    // The second read of the status (and the administrator check) happen here,
    // off the main queue; the main queue only publishes.
    std::optional<ApprovalRequired> requirement;
    if (requiresApproval && options_.prefs.isHelperAppEnabled()) {
        requirement = ApprovalRequired::helperInstall();
        // Replaces the default of true. If the status still requires approval and no administrator
        // blocks the agent, the result is false and the user cannot skip. It is true when approval
        // came between the two reads, or when an administrator's block puts it out of the user's
        // hands. The administrator is asked about only if the second read still requires approval.
        requirement->isSkippable = agent.status() != LoginAgentStatus::requiresApproval || agent.isBlockedByAdministrator();
    }
    // Waits until the block has run, which is what allows it to capture the locals by reference;
    // posting it without waiting would leave them dangling.
    platform::dispatch::waitOnMain(*options_.mainQueue, [&] {
        requiresUserIntervention_.set(requiresApproval);
        // Read again because the preference may have changed since the check above. If it was
        // switched off meanwhile, the requirement is cleared below; if it was switched on,
        // `requirement` is still empty and none is published until the next refresh.
        if (options_.prefs.isHelperAppEnabled()) {
            logger_.log(std::string("requiresUserIntervention = ") + (requiresApproval ? "true" : "false"));
            if (requiresApproval) {
                approvalRequirement_.set(requirement);
                return;
            }
        }
        approvalRequirement_.set(std::nullopt);
    });
}

} // namespace Wexlo
