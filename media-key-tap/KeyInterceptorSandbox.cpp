#include "media-key-tap/KeyInterceptorSandbox.hpp"

#include "media-key-tap/KeyInterceptorIdentity.hpp"

#include "platform/log/Logger.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/xpc/XPCPeer.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/netlink.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace KeyInterceptor {

namespace {

const platform::log::Logger& sandboxLogger() {
    static const platform::log::Logger logger(KeyInterceptorIdentity::withVendorPrefix(".Wexlo.KeyInterceptor"),
                                              "Sandbox");
    return logger;
}

// A field of /proc/self/status ("Seccomp", "NoNewPrivs"); -1 when absent.
long statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
    return -1;
}

bool isConfined() { return statusField("Seccomp") == 2; }

std::string errnoText(const char* step) { return fmt::format("{}: {}", step, std::strerror(errno)); }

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
void addLandlockRule(int ruleset, const std::filesystem::path& path, std::uint64_t rights) {
    const platform::posix::FileDescriptor parent(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!parent) {
        if (errno == ENOENT || errno == ENOTDIR) return;
        throw ApplyError::compilationFailed(errnoText(("open " + path.string()).c_str()));
    }
    std::error_code error;
    // A file takes file rights only.
    if (!std::filesystem::is_directory(path, error)) rights &= kFileRights;
    landlock_path_beneath_attr rule{.allowed_access = rights, .parent_fd = parent.get()};
    if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
        throw ApplyError::compilationFailed(errnoText(("landlock rule for " + path.string()).c_str()));
    }
}

// False when the kernel has no Landlock of ABI 2 or later.
bool restrictFiles(const KeyInterceptorSandboxRules& rules) {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 2) return false;
    landlock_ruleset_attr attributes{.handled_access_fs = kHandledAccess | (abi >= 3 ? kTruncateAccess : 0)};
    const platform::posix::FileDescriptor ruleset(
        static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0)));
    if (!ruleset) throw ApplyError::compilationFailed(errnoText("landlock ruleset"));
    constexpr std::uint64_t readOnly = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    for (const auto& path : rules.readOnly) addLandlockRule(ruleset.get(), path, readOnly);
    for (const auto& path : rules.writable) addLandlockRule(ruleset.get(), path, LANDLOCK_ACCESS_FS_WRITE_FILE);
    if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
        throw ApplyError::compilationFailed(errnoText("landlock restrict"));
    }
    return true;
}

struct FilterContext {
    void operator()(scmp_filter_ctx context) const { seccomp_release(context); }
};

scmp_arg_cmp argument(unsigned index, scmp_compare op, scmp_datum_t value) {
    return scmp_arg_cmp{.arg = index, .op = op, .datum_a = value, .datum_b = 0};
}

void checkSeccomp(int result, const std::string& step) {
    if (result < 0) throw ApplyError::compilationFailed(fmt::format("{}: {}", step, std::strerror(-result)));
}

void filterSystemCalls(const KeyInterceptorSandboxRules& rules) {
    const std::unique_ptr<void, FilterContext> context(seccomp_init(SCMP_ACT_ALLOW));
    if (!context) throw ApplyError::compilationFailed("seccomp_init failed");
    // Every thread of the process; other architectures' calls end it.
    checkSeccomp(seccomp_attr_set(context.get(), SCMP_FLTATR_CTL_TSYNC, 1), "seccomp tsync");
    const auto refuse = SCMP_ACT_ERRNO(EPERM);
    for (const auto& name : rules.deniedSystemCalls) {
        const int call = seccomp_syscall_resolve_name(name.c_str());
        if (call == __NR_SCMP_ERROR) throw ApplyError::compilationFailed("unknown system call " + name);
        checkSeccomp(seccomp_rule_add(context.get(), refuse, call, 0), "seccomp rule for " + name);
    }
    // Sockets: AF_UNIX, and netlink only for kobject uevents (udev).
    const auto refuseSocket = [&](std::vector<scmp_arg_cmp> conditions) {
        checkSeccomp(seccomp_rule_add_array(context.get(), refuse, SCMP_SYS(socket),
                                            static_cast<unsigned>(conditions.size()), conditions.data()),
                     "seccomp socket rule");
    };
    refuseSocket({argument(0, SCMP_CMP_EQ, AF_UNSPEC)});
    for (int family = AF_UNIX + 1; family < AF_NETLINK; ++family) {
        refuseSocket({argument(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(family))});
    }
    refuseSocket({argument(0, SCMP_CMP_GT, AF_NETLINK)});
    refuseSocket({argument(0, SCMP_CMP_EQ, AF_NETLINK), argument(2, SCMP_CMP_NE, NETLINK_KOBJECT_UEVENT)});
    checkSeccomp(seccomp_load(context.get()), "seccomp load");
}

} // namespace

ApplyError::ApplyError(Code code, std::string description) : WexBase::Error(std::move(description)), code_(code) {}

ApplyError ApplyError::compilationFailed(std::string text) {
    return ApplyError(Code::compilationFailed,
                      "Sandbox profile could not be applied: " + (text.empty() ? std::string("unknown error") : text));
}

ApplyError ApplyError::notEffective() {
    return ApplyError(Code::notEffective, "Sandbox profile was applied but the process doesn't report being sandboxed");
}

KeyInterceptorSandboxRules KeyInterceptorSandboxRules::standard() {
    KeyInterceptorSandboxRules rules;
    // The installation: the agent's and the helper's folders, whose
    // executables the peer checks read.
    rules.readOnly = platform::xpc::PeerPolicy::standard().allowedFolders();
    for (const char* path : {"/usr", "/lib", "/lib64", "/lib32", "/libx32", "/etc/ld.so.cache", "/etc/localtime",
                             "/proc", "/sys", "/run/udev", "/dev/input"}) {
        rules.readOnly.emplace_back(path);
    }
    rules.readOnly.push_back(platform::paths::configDirectory());
    rules.writable = {"/dev/uinput"};
    rules.deniedSystemCalls = {"execve",           "execveat",          "ptrace",           "process_vm_readv",
                               "process_vm_writev", "io_uring_setup",   "io_uring_enter",   "io_uring_register"};
    return rules;
}

void KeyInterceptorSandbox::apply(const KeyInterceptorSandboxRules& rules) {
    const auto& logger = sandboxLogger();
    if (isConfined()) {
        logger.error("Process is already sandboxed, custom profile will not be applied");
        return;
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) throw ApplyError::compilationFailed(errnoText("no_new_privs"));
    if (rules.confineFiles) {
        // The helper that started this process is checked on each
        // connection; its executable is read while it still can be.
        if (!platform::xpc::XPCPeer::keepExecutable(::getppid())) {
            logger.error("The parent's executable cannot be read: its peer checks will fail");
        }
        if (!restrictFiles(rules)) {
            logger.error("Landlock is not available: files are not confined (system calls and sockets are)");
        }
    }
    filterSystemCalls(rules);
    if (!isConfined() || statusField("NoNewPrivs") != 1) throw ApplyError::notEffective();
    logger.notice("Sandbox applied");
}

void KeyInterceptorSandbox::confineConnected() {
    const std::unique_ptr<void, FilterContext> context(seccomp_init(SCMP_ACT_ALLOW));
    if (!context) throw ApplyError::compilationFailed("seccomp_init failed");
    checkSeccomp(seccomp_attr_set(context.get(), SCMP_FLTATR_CTL_TSYNC, 1), "seccomp tsync");
    checkSeccomp(seccomp_rule_add(context.get(), SCMP_ACT_ERRNO(EACCES), SCMP_SYS(connect), 0), "seccomp connect rule");
    checkSeccomp(seccomp_load(context.get()), "seccomp load");
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) throw ApplyError::compilationFailed(errnoText("dumpable"));
    sandboxLogger().notice("Connections closed to new peers; not dumpable");
}

bool KeyInterceptorSandbox::confineConnectedOrReport() {
    try {
        confineConnected();
        return true;
    } catch (const ApplyError& error) {
        sandboxLogger().fault(error.errorDescription());
        return false;
    }
}

bool KeyInterceptorSandbox::applySandboxOrReport(const KeyInterceptorSandboxRules& rules) {
    try {
        apply(rules);
        return true;
    } catch (const ApplyError& error) {
        sandboxLogger().fault(error.errorDescription());
        return false;
    }
}

} // namespace KeyInterceptor
