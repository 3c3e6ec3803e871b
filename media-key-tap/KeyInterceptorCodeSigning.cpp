/*
 * Checks a live process against a code requirement and reports a failure by throwing. A
 * connection's accepted peer and a bare process identifier are two ways in; both are turned into a
 * newly looked-up XPCPeer and end in validateGuest. A normal return means that the requirement was
 * met.
 */
#include "media-key-tap/KeyInterceptorCodeSigning.hpp"

#include "platform/identity/CodeRequirement.hpp"
#include "platform/posix/FileSystem.hpp"

#include <cerrno>
#include <utility>

namespace KeyInterceptor {

using platform::xpc::XPCPeer;

namespace {

// A peer without an executable path counts as not found, as there is no program to hold the
// requirement against.
void validateGuest(const std::optional<XPCPeer>& guest, const std::string& requirementText) {
    if (!guest || guest->executablePath.empty()) throw ValidationError::guestLookupFailed(-ESRCH);
    // The parsed value is not used further, because the policy takes the text. Parsing here keeps
    // a malformed requirement (-EINVAL) apart from one that is not met (-EPERM).
    const auto requirement = platform::identity::CodeRequirement::parse(requirementText);
    if (!requirement) throw ValidationError::invalidRequirement(-EINVAL);
    // The policy holds user, installation folder and team; the requirement
    // was parsed above, so a refusal here means it is not met.
    if (platform::xpc::PeerPolicy::standard().refusalReason(*guest, requirementText)) {
        throw ValidationError::requirementNotSatisfied(-EPERM);
    }
}

} // namespace

ValidationError::ValidationError(Code code, std::int32_t status, std::string description)
    : WexBase::Error(std::move(description)), code_(code), status_(status) {}

// The status appears in the text as well as in status(): with ESRCH being 3 on Linux, the message
// ends in "status -3".
ValidationError ValidationError::guestLookupFailed(std::int32_t status) {
    return ValidationError(Code::guestLookupFailed, status,
                           "SecCodeCopyGuestWithAttributes failed with status " + std::to_string(status));
}

ValidationError ValidationError::invalidRequirement(std::int32_t status) {
    return ValidationError(Code::invalidRequirement, status,
                           "SecRequirementCreateWithString failed with status " + std::to_string(status));
}

ValidationError ValidationError::requirementNotSatisfied(std::int32_t status) {
    return ValidationError(Code::requirementNotSatisfied, status,
                           "SecCodeCheckValidity failed with status " + std::to_string(status));
}

// No step has run at this point, so there is no errno value to carry.
ValidationError ValidationError::auditTokenUnavailable() {
    return ValidationError(Code::auditTokenUnavailable, 0, "The connection's audit token is not available");
}

void KeyInterceptorCodeSigning::validatePeer(const platform::xpc::XPCClient& connection,
                                             const std::string& requirement) {
    validatePeer(connection.servicePeer(), requirement);
}

void KeyInterceptorCodeSigning::validatePeer(const std::optional<XPCPeer>& accepted, const std::string& requirement) {
    // Tested before the token is read, so a connection without an accepted peer is told apart from
    // a process that has since ended.
    if (!accepted) throw ValidationError::auditTokenUnavailable();
    const auto token = accepted->auditToken();
    // The process the token names as it runs now: gone, or another process
    // under a reused identifier, reads as not found.
    validateGuest(XPCPeer::fromAuditToken({token.begin(), token.end()}), requirement);
}

// Zero and negative identifiers do not name a single process, so they are refused without touching
// /proc.
void KeyInterceptorCodeSigning::validateProcess(pid_t processID, const std::string& requirement) {
    // The owner of /proc/<pid> is the process's user.
    const auto entry = processID <= 0 ? std::nullopt
                                      : platform::posix::tryFileStatus("/proc/" + std::to_string(processID),
                                                                       platform::posix::FollowLinks::yes);
    if (!entry) throw ValidationError::guestLookupFailed(-ESRCH);
    // The user comes from the /proc entry because, unlike with an accepted peer, no connection
    // supplies it here.
    validateGuest(XPCPeer::inspect({}, entry->st_uid, processID), requirement);
}

} // namespace KeyInterceptor
