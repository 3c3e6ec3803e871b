#pragma once

// The one error type of the XPC layer. Every failed call, refused connection
// and unusable message ends in an XPCError; its code says which.

#include "WexBase/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::xpc {

class XPCError : public WexBase::DomainError {
public:
    enum class Code : std::int64_t {
        // The peer went away while a call was pending (its process ended or
        // its connection closed). A client that reconnects automatically
        // reaches the service again on its next call.
        interrupted = 4097,
        // The connection cannot be used: invalidated, never reachable (no such
        // service), or the bus itself is gone.
        invalid = 4099,
        // The peer answered, but not with what the call expects (the handler
        // dropped its reply, or the reply has the wrong shape).
        replyInvalid = 4101,
        // No reply within the call's own time-out.
        timedOut = 4200,
        // The peer check refused this connection (wrong user, executable outside
        // the installation, or a code requirement it does not meet).
        refused = 4201,
        // The object has no member of that name.
        unknownMember = 4202,
        // The message or its values could not be carried (text that is not
        // UTF-8, a malformed message, a wrong argument).
        invalidArguments = 4203,
        // The handler on the other side failed; the description is its text.
        remoteFailure = 4204,
    };

    XPCError(Code code, std::string description);

    Code errorCode() const { return code_; }

    // "<vendor prefix>.XPC", e.g. "org.wexlo.XPC".
    static const std::string& domainName();

private:
    Code code_;
};

} // namespace platform::xpc
