/*
 * Decides from the session bus's live answers which agent to return, and clears the other one's
 * registration before returning.
 */
#include "platform/loginagent/LoginAgentChooser.hpp"

#include <system_error>

namespace platform::loginagent {

std::shared_ptr<LoginAgentService> makeLoginAgentService(LoginAgentChoice choice) {
    detail::assertNotOnMainQueue("makeLoginAgentService");
    auto autostart = std::make_shared<AutostartAgent>(std::move(choice.autostart));
    auto systemd = SystemdUserAgent::connect(std::move(choice.systemd));
    const bool managerAnswers = systemd && systemd->managerAnswers();
    if (managerAnswers && systemd->runsGraphicalSession()) {
        std::error_code ignored;
        // A missing or undeletable entry must not fail the choice, so the error is dropped.
        std::filesystem::remove(autostart->entryPath(), ignored);
        return systemd;
    }
    if (managerAnswers) {
        try {
            // Only an enabled unit is stopped and disabled; one in any other state is left as it
            // is.
            if (systemd->status() == LoginAgentStatus::enabled) systemd->unregisterAgent();
        } catch (const LoginAgentError&) {
            // The unit stays; the autostart entry is still the one we manage.
        }
    }
    return autostart;
}

} // namespace platform::loginagent
