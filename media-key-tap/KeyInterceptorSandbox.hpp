#pragma once

// The agent confines itself before it does anything else, in place of the
// platform's sandbox profile:
//
// 1. A process already confined (its /proc status says "Seccomp: 2") keeps
//    what it was given: one error line, and start-up goes on.
// 2. No new privileges (PR_SET_NO_NEW_PRIVS).
// 3. Landlock (ABI 2 or later), when the rules ask for it: files may be read
//    below the installation's folders, /usr, /lib*, /etc/ld.so.cache,
//    /etc/localtime, the folder of media-keys.conf, /proc, /sys and
//    /run/udev; /dev/input may be read and /dev/uinput written; nothing
//    else. A kernel without Landlock gets one warning and the other steps.
//    The agent's own rules do not ask for it: Landlock also refuses access
//    to /proc/<pid>/exe of processes outside the domain, which hides the
//    helper's executable from the peer check of every connection.
// 4. A seccomp filter: no execve or execveat, no ptrace or process_vm_*,
//    no io_uring; sockets only of AF_UNIX and netlink's kobject-uevent.
// 5. It then checks that it took effect: "Seccomp: 2" and "NoNewPrivs: 1".
//
// The process stays dumpable: the helper's peer check reads the agent's
// /proc/<pid>/exe, which a non-dumpable process hides from other processes.
//
//   KeyInterceptorSandbox::applySandboxOrExit({});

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
    bool confineFiles = false;
    std::vector<std::filesystem::path> readOnly;
    std::vector<std::filesystem::path> writable;
    // System calls refused with EPERM, by name.
    std::vector<std::string> deniedSystemCalls;

    // The agent's rules (see above): file paths listed, files not confined.
    static KeyInterceptorSandboxRules standard();
};

struct KeyInterceptorSandbox {
    // Confines the calling process; returns when it is confined (also when
    // it already was). Throws ApplyError. Run it before any other thread
    // exists: Landlock binds the calling thread and those it creates.
    static void apply(const KeyInterceptorSandboxRules& rules = KeyInterceptorSandboxRules::standard());
    // apply(); on an error, one fault line and exit(1).
    static void applySandboxOrExit(const KeyInterceptorSandboxRules& rules = KeyInterceptorSandboxRules::standard(),
                                   const std::function<void(int)>& exit = {});
};

} // namespace KeyInterceptor
