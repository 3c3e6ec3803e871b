/*
 * Decides whether a process or an executable file meets one parsed code requirement, and logs its
 * refusals. Connections and event descriptors are reduced to an audit token, which is resolved to
 * a peer and judged by peerSatisfies. The path check gathers an identity from the open file and
 * judges it itself. The requirement is set at construction and the checks do not change it.
 */
#include "WexCore/Host/XPCConnectionValidator.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/identity/ExecutableIdentity.hpp"
#include "platform/posix/CurrentProcess.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"
#include "platform/xpc/XPCConnection.hpp"
#include "platform/xpc/XPCPeer.hpp"

#include <fcntl.h>

#include <filesystem>

namespace WexCore {

XPCConnectionValidator::XPCConnectionValidator(platform::identity::CodeRequirement requirements)
    : log_(WexBase::BuildIdentity::identifier("WexCore"), "XPCConnectionValidator"),
      requirements_(std::move(requirements)) {}

std::shared_ptr<XPCConnectionValidator> XPCConnectionValidator::initWithRequirements(const std::string& text) {
    auto requirement = platform::identity::CodeRequirement::parse(text);
    if (!requirement) {
        // No validator exists yet, so its log_ cannot be used and a logger is made for this one
        // message.
        platform::log::Logger(WexBase::BuildIdentity::identifier("WexCore"), "XPCConnectionValidator")
            .fault("Unable to compile code requirements from string: " + text);
        return nullptr;
    }
    // The constructor is private, so make_shared could not call it.
    return std::shared_ptr<XPCConnectionValidator>(new XPCConnectionValidator(std::move(*requirement)));
}

// A peer without an identity is refused whatever the requirement says. The installed flag is
// worked out separately and passed along, since a requirement may depend on it as well as on the
// identity.
bool XPCConnectionValidator::peerSatisfies(const platform::xpc::XPCPeer& peer) const {
    const bool installed = platform::xpc::PeerPolicy::standard().isInstalled(peer);
    if (peer.identity && requirements_.isSatisfiedBy(*peer.identity, installed)) return true;
    log_.error("Client signature didn't meet requirements, denying connection. Client path: " +
               peer.executablePath.string());
    return false;
}

bool XPCConnectionValidator::validateConnection(const platform::xpc::XPCConnection* connection) const {
    log_.debug("validateConnection: " + (connection ? connection->peer().description() : std::string("none")));
    // Must come before the token is read below, which dereferences the connection.
    if (!connection) return validateAuditTokenData(WexBase::Data(32, 0));
    // Only the token is taken from the connection's peer. The peer that gets judged is looked up
    // afresh from it, so the process must still match at the time of the check.
    const auto token = connection->peer().auditToken();
    return validateAuditTokenData(WexBase::Data(token.begin(), token.end()));
}

bool XPCConnectionValidator::validateAuditTokenData(const WexBase::Data& auditToken) const {
    const auto peer = platform::xpc::XPCPeer::fromAuditToken(auditToken);
    if (!peer) {
        log_.fault("Failed to copy client cs attributes. Error code: 3. Message: No process matches the audit token");
        return false;
    }
    return peerSatisfies(*peer);
}

// Only empty data is refused here, with its own message; other data that is not a usable token is
// left to the lookup in validateAuditTokenData.
bool XPCConnectionValidator::validateDovezEventSenderWithAuditTokenDescriptor(const WexBase::Data& descriptorData) const {
    if (descriptorData.empty()) {
        log_.error("Empty sender audit token in Dovez Event descriptor");
        return false;
    }
    return validateAuditTokenData(descriptorData);
}

bool XPCConnectionValidator::validateSignatureOfBinaryAtPath(const std::string& path) const {
    log_.debug("validateSignatureOfBinaryAtPath: " + path);
    // One open file is checked throughout, so the path cannot be swapped
    // between the checks and the reading.
    platform::posix::FileDescriptor file;
    struct stat status {};
    bool statusRead = false;
    try {
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
        file = platform::posix::FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW);
    } catch (const platform::posix::PosixError&) {
        log_.fault("Failed to copy client cs attributes");
        return false;
    }
    // A failure here leaves statusRead false, so the file counts as unsound and is refused at the
    // common exit below.
    try {
        status = file.status();
        statusRead = true;
    } catch (const platform::posix::PosixError&) {
    }
    // All three conditions must hold. With a root owner, mode 0755 passes, while 0775 fails on the
    // group write bit.
    const bool soundFile = statusRead && S_ISREG(status.st_mode) &&
                           (status.st_uid == 0 || status.st_uid == platform::posix::effectiveUserID()) &&
                           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    // This name leads to the file already open, whatever the original path points to by now. The
    // descriptor must therefore stay open until the identity and the link have been read.
    const auto opened = "/proc/self/fd/" + std::to_string(file.get());
    const auto identity = soundFile ? platform::identity::ExecutableIdentity::read(opened) : std::nullopt;
    platform::xpc::XPCPeer peer;
    std::error_code error;
    // The installed test needs a real path, so the link is resolved to the one the kernel holds
    // for the open file.
    peer.executablePath = std::filesystem::read_symlink(opened, error);
    // The identity is tested first because the last condition dereferences it.
    if (!identity || error ||
        !requirements_.isSatisfiedBy(*identity, platform::xpc::PeerPolicy::standard().isInstalled(peer))) {
        log_.error("Client signature didn't meet requirements, denying connection");
        return false;
    }
    return true;
}

} // namespace WexCore
