#pragma once

// Checks that the process at the other end of a connection, the sender of an
// event (by its audit token), or an executable on disk meets a code
// requirement given as text (platform/identity's CodeRequirement, met by an
// executable's recorded identity; "anchor apple generic" by one inside this
// installation).
//
//   auto validator = XPCConnectionValidator::initWithRequirements(R"(identifier "org.wexlo.Wexlo.Helper")");
//   if (validator && validator->validateConnection(&connection)) ...
//
// A connection's peer is the one the bus's credentials named. An audit token
// must name a running process with the token's user, group and start time
// (so a reused process id fails); the all-zero token is refused. A path is
// opened once without following a final link, and that open file is checked:
// a regular file owned by root or this user, writable by nobody else.

#include "WexBase/Data.hpp"
#include "platform/identity/CodeRequirement.hpp"
#include "platform/log/Logger.hpp"

#include <memory>
#include <optional>
#include <string>

namespace platform::xpc {
class XPCConnection;
struct XPCPeer;
}

namespace WexCore {

class XPCConnectionValidator {
public:
    // None when the text is not a requirement.
    static std::shared_ptr<XPCConnectionValidator> initWithRequirements(const std::string& requirements);

    // A missing connection counts as the all-zero token.
    bool validateConnection(const platform::xpc::XPCConnection* connection) const;
    bool validateAuditTokenData(const WexBase::Data& auditToken) const;
    // The descriptor's data is the sender's audit token.
    bool validateDovezEventSenderWithAuditTokenDescriptor(const WexBase::Data& descriptorData) const;
    bool validateSignatureOfBinaryAtPath(const std::string& path) const;

    const platform::identity::CodeRequirement& requirements() const { return requirements_; }
    const platform::log::Logger& log() const { return log_; }

private:
    explicit XPCConnectionValidator(platform::identity::CodeRequirement requirements);
    bool peerSatisfies(const platform::xpc::XPCPeer& peer) const;

    platform::log::Logger log_;
    platform::identity::CodeRequirement requirements_;
};

} // namespace WexCore
