#pragma once

// What stands in for "open the Login Items settings" when the user must
// allow the helper: this system's own block is lifted directly, else the
// desktop's autostart settings open where the desktop has them (KDE's
// "kcm_autostart"), else there is nothing to open and a line is logged.
//
// Blocks on the session (it reads the agent's status): call it off the main
// queue.
//
//   const auto outcome = openSystemSettingsLoginItems(*agent);

#include "platform/loginagent/LoginAgentService.hpp"

#include <functional>
#include <string>
#include <vector>

namespace platform::loginagent {

enum class LoginItemsSettingsOutcome {
    // The user's mask is gone; the agent may start.
    unmasked,
    // The desktop's autostart settings were started.
    openedDesktopSettings,
    // A block only the administrator can lift, or no settings to open.
    nothingToOpen,
};

struct LoginItemsSettingsOptions {
    // Starts a program detached; false when it could not. Default: a child
    // process of its own, reaped in the background.
    std::function<bool(const std::vector<std::string>& command)> launch{};
    // Default: XDG_CURRENT_DESKTOP.
    std::string currentDesktop{};
};

LoginItemsSettingsOutcome openSystemSettingsLoginItems(LoginAgentService& agent, LoginItemsSettingsOptions options = {});

} // namespace platform::loginagent
