#include "platform/posix/ProcessConfinement.hpp"

#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::posix {

namespace {

// The file-system rights of Landlock ABI 2, all handled: what no rule grants is refused.
constexpr std::uint64_t kHandledAccess =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
    LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_SYM | LANDLOCK_ACCESS_FS_REFER;
constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                      LANDLOCK_ACCESS_FS_READ_FILE;
// Landlock ABI 3's truncation right (truncate(2) without opening for writing),
// handled where the kernel knows it; its value is fixed by the kernel's ABI.
constexpr std::uint64_t kTruncateAccess = 1ULL << 14;

// Grants `rights` below path; a path that does not exist is left out.
void addRule(int ruleset, const std::filesystem::path& path, std::uint64_t rights) {
    const FileDescriptor parent(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!parent) {
        if (errno == ENOENT || errno == ENOTDIR) return;
        throw PosixError("open " + path.string(), errno);
    }
    std::error_code error;
    // A file takes file rights only.
    if (!std::filesystem::is_directory(path, error)) rights &= kFileRights;
    landlock_path_beneath_attr rule{.allowed_access = rights, .parent_fd = parent.get()};
    if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
        throw PosixError("landlock rule for " + path.string(), errno);
    }
}

} // namespace

void forbidNewPrivileges() {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) throw PosixError("no_new_privs", errno);
}

void forbidDumps() {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) throw PosixError("dumpable", errno);
}

bool confineFiles(const FileConfinement& confinement) {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 2) return false;
    landlock_ruleset_attr attributes{.handled_access_fs = kHandledAccess | (abi >= 3 ? kTruncateAccess : 0)};
    const FileDescriptor ruleset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
    if (!ruleset) throw PosixError("landlock ruleset", errno);
    constexpr std::uint64_t readOnly = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    for (const auto& path : confinement.readOnly) addRule(ruleset.get(), path, readOnly);
    for (const auto& path : confinement.writable) addRule(ruleset.get(), path, LANDLOCK_ACCESS_FS_WRITE_FILE);
    if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) throw PosixError("landlock restrict", errno);
    return true;
}

} // namespace platform::posix
