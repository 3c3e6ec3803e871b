#include "platform/xpc/XPCPeer.hpp"

#include "platform/identity/CodeRequirement.hpp"
#include "platform/posix/TextFile.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include "wexlo/BuildSettings.hpp"

#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>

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
    // A peer that ends while its file is read reads as none.
    const std::string text = platform::posix::readTextFile(fmt::format("/proc/{}/stat", processID)).value_or("");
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

// The effective user and group of a process (/proc/<pid>/status); none when
// it cannot be read.
std::optional<std::pair<uid_t, gid_t>> processCredentials(pid_t processID) {
    std::ifstream file(fmt::format("/proc/{}/status", processID));
    std::optional<uid_t> user;
    std::optional<gid_t> group;
    for (std::string line; std::getline(file, line);) {
        unsigned long real = 0;
        unsigned long effective = 0;
        if (std::sscanf(line.c_str(), "Uid: %lu %lu", &real, &effective) == 2) user = static_cast<uid_t>(effective);
        if (std::sscanf(line.c_str(), "Gid: %lu %lu", &real, &effective) == 2) group = static_cast<gid_t>(effective);
    }
    if (!user || !group) return std::nullopt;
    return std::pair(*user, *group);
}

template <class T>
void putLittleEndian(std::uint8_t* out, T value) {
    for (std::size_t index = 0; index < sizeof(T); ++index) out[index] = static_cast<std::uint8_t>(value >> (8 * index));
}

template <class T>
T getLittleEndian(const std::uint8_t* in) {
    T value = 0;
    for (std::size_t index = 0; index < sizeof(T); ++index) value |= static_cast<T>(in[index]) << (8 * index);
    return value;
}

// What keepExecutable() read, by process id.
struct KeptExecutable {
    std::uint64_t startTime = 0;
    fs::path path;
    std::optional<platform::identity::ExecutableIdentity> identity;
};

struct KeptExecutables {
    WexBase::UnfairLock lock;
    std::map<pid_t, KeptExecutable> byProcess WEX_GUARDED_BY(lock);
};

KeptExecutables& keptExecutables() {
    static KeptExecutables kept;
    return kept;
}

std::optional<KeptExecutable> keptExecutable(pid_t processID, std::uint64_t startTime) {
    auto& kept = keptExecutables();
    WexBase::UnfairLockGuard guard(kept.lock);
    const auto found = kept.byProcess.find(processID);
    if (found == kept.byProcess.end() || found->second.startTime != startTime) return std::nullopt;
    return found->second;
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
    peer.groupID = getegid();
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
    if (const auto credentials = processCredentials(processID)) peer.groupID = credentials->second;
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
    if (peer.executablePath.empty() && peer.startTime != 0) {
        if (auto kept = keptExecutable(processID, peer.startTime)) {
            peer.executablePath = std::move(kept->path);
            peer.identity = std::move(kept->identity);
        }
    }
    return peer;
}

bool XPCPeer::keepExecutable(pid_t processID) {
    if (processID <= 0) return false;
    auto read = inspect({}, 0, processID);
    if (read.executablePath.empty()) return false;
    auto& kept = keptExecutables();
    WexBase::UnfairLockGuard guard(kept.lock);
    // Processes that ended (or whose id passed on) are forgotten.
    std::erase_if(kept.byProcess,
                  [](const auto& entry) { return processStartTime(entry.first) != entry.second.startTime; });
    kept.byProcess.insert_or_assign(processID,
                                    KeptExecutable{read.startTime, std::move(read.executablePath), std::move(read.identity)});
    return true;
}

std::string XPCPeer::description() const {
    return fmt::format("{} (pid {}, uid {}, {})", busName, processID, userID,
                       executablePath.empty() ? std::string("unknown executable") : executablePath.string());
}

XPCPeer::AuditToken XPCPeer::auditToken() const {
    AuditToken token{};
    putLittleEndian(token.data(), static_cast<std::uint32_t>(processID));
    putLittleEndian(token.data() + 4, static_cast<std::uint32_t>(userID));
    putLittleEndian(token.data() + 8, static_cast<std::uint32_t>(groupID));
    putLittleEndian(token.data() + 16, startTime);
    return token;
}

std::optional<XPCPeer> XPCPeer::fromAuditToken(const std::vector<std::uint8_t>& token) {
    if (token.size() != AuditToken{}.size()) return std::nullopt;
    if (std::all_of(token.begin(), token.end(), [](std::uint8_t byte) { return byte == 0; })) return std::nullopt;
    const auto processID = static_cast<pid_t>(getLittleEndian<std::uint32_t>(token.data()));
    const auto userID = static_cast<uid_t>(getLittleEndian<std::uint32_t>(token.data() + 4));
    const auto groupID = static_cast<gid_t>(getLittleEndian<std::uint32_t>(token.data() + 8));
    const auto startTime = getLittleEndian<std::uint64_t>(token.data() + 16);
    if (processID <= 0 || startTime == 0) return std::nullopt;
    const auto credentials = processCredentials(processID);
    if (!credentials || credentials->first != userID || credentials->second != groupID) return std::nullopt;
    auto peer = inspect({}, userID, processID);
    if (peer.startTime != startTime || peer.groupID != groupID) return std::nullopt;
    return peer;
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
    return PeerPolicy({runsFromBuildTree ? buildTree : platform::identity::installationPrefix()}, geteuid(),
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
