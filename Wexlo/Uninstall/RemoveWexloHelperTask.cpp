/*
 * Decides whether any trace of the helper exists and, if so, switches it off and clears what
 * remains. perform() hands over from the installer's callback to the worker for the leftovers,
 * then to the main queue for the outcome. The cleanup runs even when the installer reports a
 * failure, and a failure of either part gives the same single warning.
 */
#include "Wexlo/Uninstall/RemoveWexloHelperTask.hpp"

#include "Wexlo/Install/WexloHelperInstallerV2.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexUI/WexUILog.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/loginagent/LoginAgentService.hpp"

#include <filesystem>

namespace Wexlo {

// Checks the running process first, then the registration, then the autostart entry; one sign is
// enough. Without an installer the answer is false, and perform() relies on that, as it uses the
// installer unchecked.
bool RemoveWexloHelperTask::isApplicable(const UninstallContext& context) {
    if (!context.installer) return false;
    if (const auto& states = context.installer->stateManager()) {
        if (const auto helper = states->runningHelperApplication(); helper && !helper->isTerminated) return true;
    }
    if (const auto& registration = context.installer->serviceManagement()) {
        try {
            const auto status = registration->agentService()->status();
            if (status == platform::loginagent::LoginAgentStatus::enabled ||
                status == platform::loginagent::LoginAgentStatus::requiresApproval) {
                return true;
            }
        } catch (const platform::loginagent::LoginAgentError& error) {
            // A session that cannot tell: try the disable rather than leave a registration behind.
            WexUI::WexUILog::uninstall().warningLog("Could not read the helper's registration: " + error.errorDescription());
            return true;
        }
    }
    std::error_code error;
    // symlink_status() looks at the entry itself, so a link whose target is gone still counts as
    // present.
    return !context.autostartEntry.empty() && std::filesystem::exists(std::filesystem::symlink_status(context.autostartEntry, error));
}

std::string RemoveWexloHelperTask::localizedTitle() const {
    return WexFoundation::LocalizedStrings::UNINSTALL_WEXLO_HELPER_TITLE();
}

// The registration and the autostart entry are handled independently: a failure with the first is
// logged and remembered, and the second is still tried.
bool RemoveWexloHelperTask::removeLeftovers(const UninstallContext& context) {
    const auto& logger = WexUI::WexUILog::uninstall();
    bool removed = true;
    if (const auto& registration = context.installer->serviceManagement()) {
        auto& agent = *registration->agentService();
        try {
            if (agent.status() == platform::loginagent::LoginAgentStatus::requiresApproval) {
                // Only a block that is not the administrator's is lifted, and that comes before
                // unregistering. With an administrator's block the unregistering is tried all the
                // same.
                if (!agent.isBlockedByAdministrator()) agent.unmask();
                agent.unregisterAgent();
                logger.log("Unregistered " + agent.description() + ", which was waiting for approval");
            }
        } catch (const platform::loginagent::LoginAgentError& error) {
            logger.errorLog("Could not unregister " + agent.description() + ": " + error.errorDescription());
            removed = false;
        }
    }
    std::error_code error;
    // A directory at this path is left alone. For a link, remove() deletes the link and not its
    // target.
    if (!context.autostartEntry.empty() && std::filesystem::exists(std::filesystem::symlink_status(context.autostartEntry, error)) &&
        !std::filesystem::is_directory(std::filesystem::symlink_status(context.autostartEntry, error))) {
        if (std::filesystem::remove(context.autostartEntry, error)) {
            logger.log("Deleted the autostart entry " + context.autostartEntry.string());
        } else {
            logger.errorLog("Could not delete the autostart entry " + context.autostartEntry.string() + ": " + error.message());
            removed = false;
        }
    }
    return removed;
}

void RemoveWexloHelperTask::perform(Completion completion) {
    // The callback holds its own copy of the context, so the later steps do not need the task
    // object.
    context_.installer->setHelperEnabled(false, [context = context_, completion = std::move(completion)](
                                                    const std::optional<InstallError>& failure) {
        context.worker.async([context, completion, failed = failure.has_value()] {
            // removeLeftovers() returns true on success, hence the negation: leftovers means that
            // something stayed behind.
            const bool leftovers = !removeLeftovers(context);
            platform::dispatch::postToMain([completion, failed = failed || leftovers] {
                if (failed) {
                    completion(UninstallError::warning(WexFoundation::LocalizedStrings::UNINSTALL_WEXLO_HELPER_ERROR_INSTRUCTIONS()));
                } else {
                    completion({});
                }
            });
        });
    });
}

} // namespace Wexlo
