#include "platform/xpc/XPCError.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/Outcome.hpp"

namespace platform::xpc {

XPCError::XPCError(Code code, std::string description)
    : DomainError(domainName(), static_cast<std::int64_t>(code), std::move(description)), code_(code) {}

XPCError XPCError::withCause(WexBase::DomainError cause) {
    XPCError error(Code::remoteFailure, cause.errorDescription());
    error.cause_ = std::move(cause);
    return error;
}

std::string XPCError::wireText() const {
    return cause_ ? WexBase::OutcomeWire::text(*cause_) : errorDescription();
}

XPCError XPCError::fromWire(Code code, std::string text) {
    if (code == Code::remoteFailure) {
        auto cause = WexBase::OutcomeWire::fromText(text);
        if (cause.domain() != WexBase::OutcomeWire::unreadableDomain()) return withCause(std::move(cause));
    }
    return XPCError(code, std::move(text));
}

const std::string& XPCError::domainName() {
    static const std::string name = WexBase::BuildIdentity::identifier("XPC");
    return name;
}

} // namespace platform::xpc
