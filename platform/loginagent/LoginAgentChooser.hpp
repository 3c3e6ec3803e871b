#pragma once

// Picks the login agent the user's session uses: the systemd user unit when
// a user manager answers on the session bus and runs the graphical session,
// else the autostart entry. The one not picked is taken away (its entry
// removed, or its unit disabled when the manager answers), so the agent is
// never started twice at login.
//
//   auto agent = makeLoginAgentService({.systemd = {...}, .autostart = {...}});

#include "platform/loginagent/AutostartAgent.hpp"
#include "platform/loginagent/SystemdUserAgent.hpp"

#include <memory>

namespace platform::loginagent {

struct LoginAgentChoice {
    SystemdUserAgent::Options systemd;
    AutostartAgent::Options autostart;
};

// Asks the session bus (blocking, so never on the main queue). Throws
// LoginAgentError when the autostart agent's options are not plain.
std::shared_ptr<LoginAgentService> makeLoginAgentService(LoginAgentChoice choice);

} // namespace platform::loginagent
