#include "platform/xpc/XPCError.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace platform::xpc {

XPCError::XPCError(Code code, std::string description)
    : DomainError(domainName(), static_cast<std::int64_t>(code), std::move(description)), code_(code) {}

const std::string& XPCError::domainName() {
    static const std::string name = WexBase::BuildIdentity::identifier("XPC");
    return name;
}

} // namespace platform::xpc
