#pragma once

// Why a login-agent operation failed. The code tells callers the kind; the
// description carries the session's own words.

#include "WexBase/Error.hpp"

#include <cstdint>
#include <string>

namespace platform::loginagent {

class LoginAgentError : public WexBase::DomainError {
public:
    enum Code : std::int64_t {
        // No user manager or autostart folder to talk to.
        unavailable = 1,
        // The session refused or failed the request (a failed job, a bus error).
        failed = 2,
        // No answer before the deadline.
        timedOut = 3,
        // The login-item service's code for an item that is already registered.
        alreadyRegistered = 12,
    };

    LoginAgentError(Code code, std::string description)
        : DomainError("platform.loginagent", code, std::move(description)) {}
};

} // namespace platform::loginagent
