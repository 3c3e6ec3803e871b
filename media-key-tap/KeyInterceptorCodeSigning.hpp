#pragma once

// Whether the running process at the other end of a connection, or the one
// with a given process identifier, meets a code requirement. The check asks
// about the process as it runs now (through its audit token or identifier),
// not about a file: the process is looked up again, and its recorded identity
// (platform/identity) is held against the requirement, with "anchor apple
// generic" meaning that the executable belongs to this installation.
//
// Steps, in order: find the process, parse the requirement, check it; so a
// requirement that does not parse is reported only once the process was found.
// Statuses are negative errno values: -ESRCH for a process that cannot be
// found, -EINVAL for a requirement that does not parse, -EPERM for one that
// is not met.
//
//   KeyInterceptorCodeSigning::validatePeer(endpointProvider, KeyInterceptorIdentity::hostCodeSigningRequirement());

#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCPeer.hpp"

#include "WexBase/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace KeyInterceptor {

class ValidationError : public WexBase::Error {
public:
    enum class Code { guestLookupFailed, invalidRequirement, requirementNotSatisfied, auditTokenUnavailable };

    static ValidationError guestLookupFailed(std::int32_t status);
    static ValidationError invalidRequirement(std::int32_t status);
    static ValidationError requirementNotSatisfied(std::int32_t status);
    static ValidationError auditTokenUnavailable();

    Code code() const { return code_; }
    // The status of the failing step; 0 for auditTokenUnavailable.
    std::int32_t status() const { return status_; }

private:
    ValidationError(Code code, std::int32_t status, std::string description);

    Code code_;
    std::int32_t status_;
};

struct KeyInterceptorCodeSigning {
    // Checks the service process that the connection checked and accepted.
    // Throws ValidationError: auditTokenUnavailable when the connection has
    // accepted none (nothing is looked up then).
    static void validatePeer(const platform::xpc::XPCClient& connection, const std::string& requirement);
    // The same for an accepted peer as the connection reported it.
    static void validatePeer(const std::optional<platform::xpc::XPCPeer>& accepted, const std::string& requirement);
    // Checks the process with this identifier. Throws ValidationError.
    static void validateProcess(pid_t processID, const std::string& requirement);
};

} // namespace KeyInterceptor
