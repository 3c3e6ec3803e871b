#pragma once

// Where a login agent stands with the session that should start it.

#include <optional>
#include <string>

namespace platform::loginagent {

enum class LoginAgentStatus {
    notRegistered = 0,
    enabled = 1,
    // Registered, but the user (or an administrator) keeps it from starting.
    requiresApproval = 2,
    // The session knows no such agent.
    notFound = 3,
    // Anything else the session reports.
    unknown = 4,
};

int rawValue(LoginAgentStatus status);
// notRegistered ... notFound for 0 ... 3; unknown for every other number.
LoginAgentStatus loginAgentStatusFromRawValue(int raw);
// "notRegistered", "enabled", "requiresApproval", "notFound" or "unknown".
std::string description(LoginAgentStatus status);

} // namespace platform::loginagent
