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
        // The handler on the other side failed; the description is its text,
        // remoteCause() its typed error when it gave one.
        remoteFailure = 4204,
    };

    XPCError(Code code, std::string description);
    // remoteFailure with a handler's typed error: the description is its
    // message. On the bus the error travels in WexBase::OutcomeWire's text
    // form, and the receiving side reads it back (fromWire).
    static XPCError withCause(WexBase::DomainError cause);

    Code errorCode() const { return code_; }
    // The handler's typed error of a remoteFailure; none when it gave text only.
    const std::optional<WexBase::DomainError>& remoteCause() const { return cause_; }

    // The text a bus reply carries: the cause's wire form when there is
    // one, else the description.
    std::string wireText() const;
    // The error a bus reply's code and text make: a remoteFailure whose text
    // is the wire form gets its cause back, any other text stays as it is.
    static XPCError fromWire(Code code, std::string text);

    // "<vendor prefix>.XPC", e.g. "org.wexlo.XPC".
    static const std::string& domainName();

private:
    Code code_;
    std::optional<WexBase::DomainError> cause_;
};

} // namespace platform::xpc
