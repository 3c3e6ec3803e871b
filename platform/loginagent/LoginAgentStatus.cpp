/*
 * Converts the status to and from its number and gives its name, with unknown as the answer for
 * whatever fits no other value.
 */
#include "platform/loginagent/LoginAgentStatus.hpp"

namespace platform::loginagent {

int rawValue(LoginAgentStatus status) { return static_cast<int>(status); }

LoginAgentStatus loginAgentStatusFromRawValue(int raw) {
    // The upper bound is the highest number with a meaning of its own: 3 is cast to notFound,
    // while 4 and -1 give unknown.
    if (raw < 0 || raw > 3) return LoginAgentStatus::unknown;
    return static_cast<LoginAgentStatus>(raw);
}

std::string description(LoginAgentStatus status) {
    switch (status) {
    case LoginAgentStatus::notRegistered: return "notRegistered";
    case LoginAgentStatus::enabled: return "enabled";
    case LoginAgentStatus::requiresApproval: return "requiresApproval";
    case LoginAgentStatus::notFound: return "notFound";
    case LoginAgentStatus::unknown: break;
    }
    return "unknown";
}

} // namespace platform::loginagent
