#include "media-key-tap/KeyInterceptorSandbox.hpp"

#include "media-key-tap/KeyInterceptorIdentity.hpp"

#include "platform/log/Logger.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/CurrentProcess.hpp"
#include "platform/posix/PosixError.hpp"
#include "platform/posix/ProcessConfinement.hpp"
#include "platform/xpc/XPCPeer.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include <linux/netlink.h>
#include <seccomp.h>
#include <sys/socket.h>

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

// The process's own steps, their failures as the profile's compilation errors.
template <typename Step> auto applying(Step&& step) {
    try {
        return step();
    } catch (const platform::posix::PosixError& error) {
        throw ApplyError::compilationFailed(error.errorDescription());
    }
}

// False when the kernel has no Landlock of ABI 2 or later.
bool restrictFiles(const KeyInterceptorSandboxRules& rules) {
    return applying([&] { return platform::posix::confineFiles({.readOnly = rules.readOnly, .writable = rules.writable}); });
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
    applying([] { platform::posix::forbidNewPrivileges(); });
    if (rules.confineFiles) {
        // The helper that started this process is checked on each
        // connection; its executable is read while it still can be.
        if (!platform::xpc::XPCPeer::keepExecutable(platform::posix::parentProcessID())) {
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
    applying([] { platform::posix::forbidDumps(); });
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
