#pragma once

// The agent confines itself before it does anything else, in place of the
// platform's sandbox profile:
//
// 1. A process already confined (its /proc status says "Seccomp: 2") keeps
//    what it was given: one error line, and start-up goes on.
// 2. No new privileges (PR_SET_NO_NEW_PRIVS).
// 3. Landlock (ABI 2 or later), when the rules ask for it (the agent's do):
//    files may be read below the installation's folders, /usr, /lib*,
//    /etc/ld.so.cache, /etc/localtime, the folder of media-keys.conf, /proc,
//    /sys and /run/udev; /dev/input may be read and /dev/uinput written;
//    nothing else, and no file may be made, removed, linked or (ABI 3 and
//    later) truncated anywhere. A kernel without Landlock gets one warning
//    and the other steps. Landlock also refuses /proc/<pid>/exe of processes
//    outside the domain, which the peer check of the helper reads: the
//    parent's (the helper that started the agent) is read first and kept
//    (XPCPeer::keepExecutable).
// 4. A seccomp filter: no execve or execveat, no ptrace or process_vm_*,
//    no io_uring; sockets only of AF_UNIX and netlink's kobject-uevent.
// 5. It then checks that it took effect: "Seccomp: 2" and "NoNewPrivs: 1".
//
// Once the agent has reached its helper, confineConnected() takes what only
// the start needed: no socket connects any more (the session bus and every
// other local service are out of reach; the connections made stay), and the
// process is no longer dumpable (other processes of the user can neither
// trace it nor read its memory or /proc/<pid>/exe). The helper checked each
// of the agent's connections before, and keeps its verdict.
//
//   if (!KeyInterceptorSandbox::applySandboxOrReport()) return 1;
//   ... connected to the helper ...
//   if (!KeyInterceptorSandbox::confineConnectedOrReport()) exitRequest.request(1);

#include "WexBase/Error.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace KeyInterceptor {

class ApplyError : public WexBase::Error {
public:
    enum class Code { compilationFailed, notEffective };

    // text: why the step failed ("unknown error" when empty).
    static ApplyError compilationFailed(std::string text);
    static ApplyError notEffective();

    Code code() const { return code_; }

private:
    ApplyError(Code code, std::string description);
    Code code_;
};

struct KeyInterceptorSandboxRules {
    // Whether files are confined to the paths below (Landlock).
    bool confineFiles = true;
    std::vector<std::filesystem::path> readOnly;
    std::vector<std::filesystem::path> writable;
    // System calls refused with EPERM, by name.
    std::vector<std::string> deniedSystemCalls;

    // The agent's rules (see above).
    static KeyInterceptorSandboxRules standard();
};

struct KeyInterceptorSandbox {
    // Confines the calling process; returns when it is confined (also when
    // it already was). Throws ApplyError. Run it before any other thread
    // exists: Landlock binds the calling thread and those it creates.
    static void apply(const KeyInterceptorSandboxRules& rules = KeyInterceptorSandboxRules::standard());
    // apply(); on an error, one fault line and false (main ends with 1).
    static bool applySandboxOrReport(const KeyInterceptorSandboxRules& rules = KeyInterceptorSandboxRules::standard());
    // After apply(), once the connections it needs are made: connect()
    // refused (EACCES) on every thread, and not dumpable. Any thread.
    // Throws ApplyError.
    static void confineConnected();
    // confineConnected(); on an error, one fault line and false (the agent
    // then asks for its end with 1).
    static bool confineConnectedOrReport();
};

} // namespace KeyInterceptor
