#include "platform/xpc/XPCPeer.hpp"

#include "platform/identity/CodeRequirement.hpp"

#include "WexBase/BuildIdentity.hpp"

#include "wexlo/BuildSettings.hpp"

#include <unistd.h>

#include <fmt/format.h>

namespace platform::xpc {

namespace {

namespace fs = std::filesystem;

// A replaced executable reads back as "<path> (deleted)"; it was still
// started from <path>.
fs::path processExecutable(pid_t processID) {
    std::error_code error;
    auto target = fs::read_symlink(fmt::format("/proc/{}/exe", processID), error).string();
    if (error) return {};
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() && target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        target.resize(target.size() - kDeleted.size());
    }
    return target;
}

fs::path canonicalFolder(const fs::path& folder) {
    std::error_code error;
    auto canonical = fs::weakly_canonical(folder, error);
    return error ? folder.lexically_normal() : canonical;
}

} // namespace

XPCPeer XPCPeer::currentProcess(std::string busName) {
    XPCPeer peer;
    peer.busName = std::move(busName);
    peer.userID = geteuid();
    peer.processID = getpid();
    peer.executablePath = processExecutable(peer.processID);
    peer.identity = platform::identity::ExecutableIdentity::current();
    return peer;
}

XPCPeer XPCPeer::inspect(std::string busName, uid_t userID, pid_t processID) {
    XPCPeer peer;
    peer.busName = std::move(busName);
    peer.userID = userID;
    peer.processID = processID;
    if (processID > 0) {
        peer.executablePath = processExecutable(processID);
        if (!peer.executablePath.empty()) {
            peer.identity = platform::identity::ExecutableIdentity::read(fmt::format("/proc/{}/exe", processID));
        }
    }
    return peer;
}

std::string XPCPeer::description() const {
    return fmt::format("{} (pid {}, uid {}, {})", busName, processID, userID,
                       executablePath.empty() ? std::string("unknown executable") : executablePath.string());
}

PeerPolicy PeerPolicy::standard() {
    const fs::path buildTree = canonicalFolder(wexlo::build::binaryDirectory);
    const fs::path self = processExecutable(getpid());
    const bool runsFromBuildTree = !self.empty() && platform::identity::pathLiesInside(self, buildTree);
    return PeerPolicy({runsFromBuildTree ? buildTree : fs::path(wexlo::build::installPrefix)}, geteuid(),
                      WexBase::BuildIdentity::teamIdentifier());
}

PeerPolicy::PeerPolicy(std::vector<fs::path> allowedFolders, uid_t userID, std::string team)
    : userID_(userID), team_(std::move(team)) {
    for (const auto& folder : allowedFolders) allowedFolders_.push_back(canonicalFolder(folder));
}

bool PeerPolicy::isInstalled(const XPCPeer& peer) const {
    if (peer.executablePath.empty() || !peer.executablePath.is_absolute()) return false;
    const auto path = peer.executablePath.lexically_normal();
    for (const auto& folder : allowedFolders_) {
        if (platform::identity::pathLiesInside(path, folder)) return true;
    }
    return false;
}

std::optional<std::string> PeerPolicy::refusalReason(const XPCPeer& peer, const std::string& requirementText) const {
    if (peer.userID != userID_) return fmt::format("runs as user {}, not {}", peer.userID, userID_);
    if (peer.executablePath.empty()) return std::string("its executable cannot be read");
    if (!isInstalled(peer)) return "its executable " + peer.executablePath.string() + " lies outside the installation";
    if (!peer.identity) return "its executable carries no identity";
    if (peer.identity->team != team_) return "its executable belongs to team " + peer.identity->team;
    if (requirementText.empty()) return std::nullopt;
    const auto requirement = platform::identity::CodeRequirement::parse(requirementText);
    if (!requirement) return "the requirement does not parse: " + requirementText;
    if (!requirement->isSatisfiedBy(*peer.identity, true)) {
        return fmt::format("{} {} does not satisfy the requirement: {}", peer.identity->identifier,
                           peer.identity->shortVersion, requirementText);
    }
    return std::nullopt;
}

} // namespace platform::xpc
