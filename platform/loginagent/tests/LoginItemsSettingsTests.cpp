/*
 * Runs openSystemSettingsLoginItems() over a table of agent states and desktops, with an in-memory
 * agent and a launcher that only records commands. Each row sets the agent's status and who
 * blocked it, then checks three things: the returned outcome, the status left behind and the
 * number of launches. Nothing real is started, and agent and log are new for every row.
 */
#include "platform/loginagent/InMemoryLoginAgent.hpp"
#include "platform/loginagent/LoginItemsSettings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace platform::loginagent;

TEST(LoginItemsSettings, LiftsTheUsersOwnBlockElseOpensTheDesktopsSettingsElseNothing) {
    struct Case {
        const char* name;
        LoginAgentStatus status;
        bool byAdministrator;
        const char* desktop;
        bool launches;
        LoginItemsSettingsOutcome outcome;
        LoginAgentStatus statusAfter;
    };
    const Case cases[] = {
        {"user's mask", LoginAgentStatus::requiresApproval, false, "GNOME", false, LoginItemsSettingsOutcome::unmasked,
         LoginAgentStatus::notRegistered},
        {"administrator's mask on KDE", LoginAgentStatus::requiresApproval, true, "KDE", true,
         LoginItemsSettingsOutcome::openedDesktopSettings, LoginAgentStatus::requiresApproval},
        {"administrator's mask on GNOME", LoginAgentStatus::requiresApproval, true, "GNOME", false,
         LoginItemsSettingsOutcome::nothingToOpen, LoginAgentStatus::requiresApproval},
        {"not registered on KDE, no launcher", LoginAgentStatus::notRegistered, false, "ubuntu:KDE", false,
         LoginItemsSettingsOutcome::nothingToOpen, LoginAgentStatus::notRegistered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryLoginAgent agent;
        agent.setStatus(c.status);
        agent.setBlockedByAdministrator(c.byAdministrator);
        std::vector<std::vector<std::string>> launched;
        const auto outcome = openSystemSettingsLoginItems(
            agent, {.launch =
                        [&](const std::vector<std::string>& command) {
                            launched.push_back(command);
                            // The row decides whether the launch counts as successful; the command
                            // is recorded before that, so a failed attempt is still counted.
                            return c.launches;
                        },
                    .currentDesktop = c.desktop});
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(agent.status(), c.statusAfter);
        // A substring search, because the desktop may be a colon-separated list such as
        // "ubuntu:KDE".
        const bool kde = std::string(c.desktop).find("KDE") != std::string::npos;
        // One attempt is expected on KDE even when it fails: the last row records one launch and
        // still ends as nothingToOpen.
        EXPECT_EQ(launched.size(), kde && c.outcome != LoginItemsSettingsOutcome::unmasked ? 1u : 0u);
        if (!launched.empty()) EXPECT_EQ(launched[0], (std::vector<std::string>{"systemsettings", "kcm_autostart"}));
    }
}
