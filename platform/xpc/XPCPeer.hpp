#pragma once

// What the bus and the kernel tell about the process at the other end of a
// connection, and the layer's own peer check.
//
// The platform checks a peer's code signature; Linux has none, so every
// connection is checked here: the peer runs as the same user, its executable
// (/proc/<pid>/exe) lies in one of the installation's folders and carries the
// build's recorded identity with this build's team, and that identity meets
// the code requirement set on the connection, if any.

#include "platform/identity/ExecutableIdentity.hpp"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::xpc {

struct XPCPeer {
    // The peer's unique connection name (":1.42").
    std::string busName;
    uid_t userID = static_cast<uid_t>(-1);
    // The process's effective group (/proc/<pid>/status); -1 when unknown.
    gid_t groupID = static_cast<gid_t>(-1);
    pid_t processID = 0;
    // Where /proc/<pid>/exe points; empty when it cannot be read.
    std::filesystem::path executablePath;
    std::optional<platform::identity::ExecutableIdentity> identity;
    // When the process started, in clock ticks after boot (/proc/<pid>/stat);
    // 0 when unknown. An exec keeps it; a new process under a reused
    // process id has a later one.
    std::uint64_t startTime = 0;

    // The peer as this process would look to another: its own user, process,
    // executable and identity.
    static XPCPeer currentProcess(std::string busName);
    // Reads the executable, identity and start time of a process; used once
    // its user and process identifiers are known from the bus. A process that
    // changed while it was read (another executable, another start time)
    // reads as having no executable.
    static XPCPeer inspect(std::string busName, uid_t userID, pid_t processID);
    // Reads the executable of a process now and keeps it for inspect(), for
    // a process that confines itself: inside a Landlock domain it may no
    // longer read /proc/<pid>/exe of processes outside it. inspect() answers
    // from what was kept only when the link cannot be read and the process
    // still has the start time it had here (the same process, not a reused
    // id). False when the executable cannot be read now.
    static bool keepExecutable(pid_t processID);

    std::string description() const;

    // The peer's audit token: 32 bytes of process id, user, group (each 4
    // bytes, little-endian), 4 zero bytes, the start time (8 bytes) and 8
    // zero bytes. The start time tells a reused process id apart.
    using AuditToken = std::array<std::uint8_t, 32>;
    AuditToken auditToken() const;
    // The process a token names, as it runs now; none for a token of another
    // size, the all-zero token, a process that is gone, or one whose user,
    // group or start time differ from the token's (a reused process id).
    static std::optional<XPCPeer> fromAuditToken(const std::vector<std::uint8_t>& token);
};

// Clock ticks after boot now, as XPCPeer::startTime counts them.
std::uint64_t clockTicksSinceBoot();

class PeerPolicy {
public:
    // The folders of this installation: the build tree when the running
    // executable lies inside it (tests and development), else the install
    // prefix. Same user as this process, this build's team.
    static PeerPolicy standard();

    PeerPolicy(std::vector<std::filesystem::path> allowedFolders, uid_t userID, std::string team);

    const std::vector<std::filesystem::path>& allowedFolders() const { return allowedFolders_; }

    // Whether the peer's executable lies inside one of the allowed folders.
    bool isInstalled(const XPCPeer& peer) const;

    // nullopt when the peer passes; otherwise why it does not. An empty
    // requirement text means "no requirement beyond the installation check".
    std::optional<std::string> refusalReason(const XPCPeer& peer, const std::string& requirementText) const;

private:
    std::vector<std::filesystem::path> allowedFolders_;
    uid_t userID_;
    std::string team_;
};

} // namespace platform::xpc
