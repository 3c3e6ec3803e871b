#include "platform/xpc/XPCPeer.hpp"

#include "platform/identity/CodeRequirement.hpp"

#include "WexBase/BuildIdentity.hpp"

#include "wexlo/BuildSettings.hpp"

#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <iterator>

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

// Field 22 of /proc/<pid>/stat; 0 when it cannot be read. The command name
// (field 2, in parentheses) may hold spaces and parentheses: fields are
// counted after its last ')'.
std::uint64_t processStartTime(pid_t processID) {
    std::ifstream file(fmt::format("/proc/{}/stat", processID));
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::size_t position = close + 1;
    // Fields 3 to 21 come before the start time.
    for (int field = 3; field <= 22; ++field) {
        position = text.find_first_not_of(' ', position);
        if (position == std::string::npos) return 0;
        const auto end = text.find(' ', position);
        if (field == 22) {
            std::uint64_t value = 0;
            const char* last = text.data() + (end == std::string::npos ? text.size() : end);
            if (std::from_chars(text.data() + position, last, value).ec != std::errc()) return 0;
            return value;
        }
        if (end == std::string::npos) return 0;
        position = end;
    }
    return 0;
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
    peer.startTime = processStartTime(peer.processID);
    return peer;
}

XPCPeer XPCPeer::inspect(std::string busName, uid_t userID, pid_t processID) {
    XPCPeer peer;
    peer.busName = std::move(busName);
    peer.userID = userID;
    peer.processID = processID;
    if (processID <= 0) return peer;
    peer.startTime = processStartTime(processID);
    peer.executablePath = processExecutable(processID);
    if (!peer.executablePath.empty()) {
        peer.identity = platform::identity::ExecutableIdentity::read(fmt::format("/proc/{}/exe", processID));
    }
    // The path, the identity and the start time must be one process's.
    if (peer.startTime == 0 || processStartTime(processID) != peer.startTime ||
        processExecutable(processID) != peer.executablePath) {
        peer.executablePath.clear();
        peer.identity.reset();
    }
    return peer;
}

std::string XPCPeer::description() const {
    return fmt::format("{} (pid {}, uid {}, {})", busName, processID, userID,
                       executablePath.empty() ? std::string("unknown executable") : executablePath.string());
}

std::uint64_t clockTicksSinceBoot() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const auto ticks = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
    return static_cast<std::uint64_t>(now.tv_sec) * ticks + static_cast<std::uint64_t>(now.tv_nsec) * ticks / 1'000'000'000;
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
