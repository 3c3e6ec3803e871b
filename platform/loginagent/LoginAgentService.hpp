#pragma once

// One login agent of the user's session: the program the session starts at
// login and keeps running. Implementations: SystemdUserAgent (a systemd
// user unit), AutostartAgent (an XDG autostart entry) and InMemoryLoginAgent
// (tests); makeLoginAgentService() picks the one the session uses.
//
// GUARANTEES
// - Every operation blocks until the session has answered and throws
//   LoginAgentError when it fails; none runs on the main queue (debug builds
//   stop there), because the session may take seconds to answer.
// - Only this user's session is changed, never the machine's.
//
//   auto agent = makeLoginAgentService(options);
//   if (agent->status() != LoginAgentStatus::enabled) agent->registerAgent();

#include "platform/loginagent/LoginAgentError.hpp"
#include "platform/loginagent/LoginAgentStatus.hpp"

#include <string>

namespace platform::loginagent {

class LoginAgentService {
public:
    virtual ~LoginAgentService() = default;

    virtual LoginAgentStatus status() = 0;
    // Whether the agent is kept from starting by the machine's administrator
    // rather than by this user (only the administrator can lift it).
    virtual bool isBlockedByAdministrator() = 0;
    // Registers the agent for the user's logins and starts it now.
    virtual void registerAgent() = 0;
    // Stops the agent and removes its registration.
    virtual void unregisterAgent() = 0;
    // Stops the running agent and starts it again.
    virtual void restartAgent() = 0;
    // Lifts the user's own block (requiresApproval) so the agent may start.
    virtual void unmask() = 0;
    // What the agent is, for log lines ("systemd user unit wexlo-helper.service").
    virtual std::string description() const = 0;
};

namespace detail {
// Stops debug builds when called on the main queue.
void assertNotOnMainQueue(const char* operation);
} // namespace detail

} // namespace platform::loginagent
