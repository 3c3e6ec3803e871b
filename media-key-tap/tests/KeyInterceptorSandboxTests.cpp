/*
 * Checks what a process can and cannot do after the sandbox is applied. Each case prepares files
 * or sockets in the unconfined test process, then has inChild fork, apply the rules and try a
 * series of calls. The child turns every result into "ok" or an errno name, and the parent
 * compares the joined text, so one mismatch shows the whole picture. Two mechanisms can be told
 * apart by their errors: the system call filter answers EPERM and Landlock answers EACCES.
 */
#include "media-key-tap/KeyInterceptorSandbox.hpp"

#include "platform/xpc/XPCPeer.hpp"

#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/netlink.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Confinement cannot be undone, so every case runs in a forked child, which
// reports what it saw through a pipe and ends with _exit.

namespace KeyInterceptor {
namespace {

struct ChildOutcome {
    // Stays -1 if the child was ended by a signal or no pipe could be made, so it cannot be
    // mistaken for a normal exit.
    int status = -1;
    std::string report;
};

// The body runs in the child on a copy of the test's memory, so its returned text is the one thing
// that comes back; changes to captured variables are lost.
ChildOutcome inChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const std::string report = body();
        // Followed by _exit, which runs no destructors or exit handlers. The child therefore does
        // not delete the temporary folders that its parent still uses.
        [[maybe_unused]] const auto written = ::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildOutcome outcome;
    char buffer[512];
    // The loop ends when no write end is open any more, which is why the parent has closed its
    // own. Reading comes before waitpid so that a child with a long report is not left blocked on
    // a full pipe.
    ssize_t count = 0;
    while ((count = ::read(fds[0], buffer, sizeof buffer)) > 0) outcome.report.append(buffer, static_cast<std::size_t>(count));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// "ok", or the errno's name for a call that failed.
std::string outcomeOf(int result) { return result >= 0 ? "ok" : strerrorname_np(errno); }

std::string openSocket(int family, int protocol) {
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    // Turned into text before close, which may itself change errno.
    const auto text = outcomeOf(fd);
    if (fd >= 0) ::close(fd);
    return text;
}

std::string createFile(const std::filesystem::path& path) {
    // With O_EXCL an existing file gives EEXIST, so "ok" really means that a new file was made.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const auto text = outcomeOf(fd);
    if (fd >= 0) ::close(fd);
    return text;
}

std::string openFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto text = outcomeOf(fd);
    if (fd >= 0) ::close(fd);
    return text;
}

// Reads the calling process's own status, so within inChild it describes the confined child. Gives
// -1 if the file cannot be read or has no such field.
long statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

// With the version flag this call creates nothing and returns the supported Landlock version. A
// kernel without it returns -1, which is also below 2.
bool hasLandlock() { return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 2; }

TEST(KeyInterceptorSandbox, RefusesExecOtherSocketsAndFilesOutsideTheRules) {
    WexTesting::TemporaryFolder allowed;
    WexTesting::TemporaryFolder outside;
    std::ofstream(allowed.path() / "inside") << "x";
    std::ofstream(outside.path() / "outside") << "x";
    auto rules = KeyInterceptorSandboxRules::standard();
    // Switched on explicitly, since the file results below depend on it; the allowed folder is
    // then added to the readable paths.
    rules.confineFiles = true;
    rules.readOnly.push_back(allowed.path());

    const auto outcome = inChild([&] {
        KeyInterceptorSandbox::apply(rules);
        std::string report;
        char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
        // A successful execve does not return: the child would become /bin/true and leave an empty
        // report. Reaching the next line already means that it failed.
        const int exec = ::execve("/bin/true", arguments, environ);
        report += "execve=" + outcomeOf(exec) + "\n";
        report += "inet=" + openSocket(AF_INET, 0) + "\n";
        report += "inet6=" + openSocket(AF_INET6, 0) + "\n";
        report += "packet=" + openSocket(AF_PACKET, 0) + "\n";
        report += "unix=" + openSocket(AF_UNIX, 0) + "\n";
        // This and the next call share the family and differ in the protocol, so the filter must
        // look at the protocol too: device events pass, routing does not.
        report += "uevent=" + openSocket(AF_NETLINK, NETLINK_KOBJECT_UEVENT) + "\n";
        report += "route=" + openSocket(AF_NETLINK, NETLINK_ROUTE) + "\n";
        report += "inside=" + openFile(allowed.path() / "inside") + "\n";
        report += "outside=" + openFile(outside.path() / "outside") + "\n";
        report += "library=" + openFile("/etc/ld.so.cache") + "\n";
        report += "seccomp=" + std::to_string(statusField("Seccomp")) + "\n";
        report += "nnp=" + std::to_string(statusField("NoNewPrivs")) + "\n";
        return report;
    });
    EXPECT_EQ(outcome.status, 0);
    // Without Landlock the outside file opens normally, but the refusals of execve and sockets are
    // still expected.
    const std::string files = hasLandlock() ? "outside=EACCES\n" : "outside=ok\n";
    EXPECT_EQ(outcome.report, "execve=EPERM\ninet=EPERM\ninet6=EPERM\npacket=EPERM\nunix=ok\nuevent=ok\nroute=EPERM\n"
                              "inside=ok\n" + files + "library=ok\nseccomp=2\nnnp=1\n");
}

// The agent's own rules: it reads nothing outside its paths and makes no
// file anywhere (an autostart entry, a bus service file, anything in the
// user's folders), while the helper that started it still passes the peer
// check, through the executable read before the restriction.
TEST(KeyInterceptorSandbox, TheAgentsRulesLetItMakeNoFileAndStillCheckItsParent) {
    if (!hasLandlock()) GTEST_SKIP() << "this kernel has no Landlock";
    WexTesting::TemporaryFolder home;
    std::filesystem::create_directories(home.path() / "autostart");
    std::ofstream(home.path() / "outside") << "x";
    const auto outcome = inChild([&] {
        KeyInterceptorSandbox::apply();
        char target[4096];
        // After the restriction the child may not follow its parent's exe link. That makes the
        // next check meaningful: the parent must pass although its executable can no longer be
        // looked up this way.
        const auto parentLink = ::readlink(("/proc/" + std::to_string(::getppid()) + "/exe").c_str(), target, sizeof target);
        const auto parent = platform::xpc::XPCPeer::inspect({}, ::geteuid(), ::getppid());
        // An empty result means no objection and is reported as "passes"; otherwise the reason
        // itself appears in the report.
        const auto refusal = platform::xpc::PeerPolicy::standard().refusalReason(parent, "");
        return "outside=" + openFile(home.path() / "outside") +
               " autostart=" + createFile(home.path() / "autostart" / "agent.desktop") +
               " home=" + createFile(home.path() / "created") +
               " folder=" + outcomeOf(::mkdir((home.path() / "made").c_str(), 0700)) +
               " truncate=" + outcomeOf(::truncate((home.path() / "outside").c_str(), 0)) +
               " parentLink=" + outcomeOf(static_cast<int>(parentLink)) + " parent=" + refusal.value_or("passes") +
               " seccomp=" + std::to_string(statusField("Seccomp"));
    });
    EXPECT_EQ(outcome.report, "outside=EACCES autostart=EACCES home=EACCES folder=EACCES truncate=EACCES "
                              "parentLink=EACCES parent=passes seccomp=2");
    // Checked again by the unconfined parent on the real files: no entry was made, and the one
    // byte written at the start survived the truncate.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "autostart" / "agent.desktop"));
    EXPECT_EQ(std::filesystem::file_size(home.path() / "outside"), 1u);
}

// Once connected: a listening socket (the session bus, say) is out of reach,
// a connection made before still carries bytes, and the process is no
// longer dumpable.
TEST(KeyInterceptorSandbox, OnceConnectedNoSocketConnectsAndTheProcessIsNotDumpable) {
    WexTesting::TemporaryFolder folder;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = (folder.path() / "bus").string();
    // Strictly less, to leave room for the closing zero byte, which comes from the zeroed
    // structure as the copy below does not add one.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Nobody accepts: the kernel completes a connection as long as the queue of 4 has room, so the
    // child can connect and write without a server loop.
    ASSERT_EQ(::listen(listening, 4), 0);
    const auto connectToBus = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fd;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // Saved across close so that the caller reports why connect failed and not what close
            // left behind.
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        return fd;
    };
    const auto outcome = inChild([&] {
        KeyInterceptorSandbox::apply();
        // Made between the two stages: the basic rules still allow connecting, and this descriptor
        // has to be open before confineConnected to show that it survives.
        const int before = connectToBus();
        std::string report = "before=" + outcomeOf(before);
        KeyInterceptorSandbox::confineConnected();
        report += " after=" + outcomeOf(connectToBus());
        // Needs no reader, as the byte just goes into the socket's buffer.
        report += " sent=" + outcomeOf(static_cast<int>(::write(before, "x", 1)));
        report += " dumpable=" + std::to_string(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
        return report;
    });
    ::close(listening);
    EXPECT_EQ(outcome.report, "before=ok after=EACCES sent=ok dumpable=0");
}

TEST(KeyInterceptorSandbox, AnAlreadyConfinedProcessKeepsItsConfinement) {
    const auto outcome = inChild([] {
        KeyInterceptorSandbox::apply();
        // Starts after the first apply, so the counts cover the second one alone: one line saying
        // that it was skipped and none claiming success.
        WexTesting::LogLines log;
        try {
            KeyInterceptorSandbox::apply();
        } catch (const ApplyError& error) {
            return "threw " + error.errorDescription();
        }
        return std::to_string(log.linesHolding("Process is already sandboxed, custom profile will not be applied")) +
               " " + std::to_string(log.linesHolding("Sandbox applied"));
    });
    EXPECT_EQ(outcome.report, "1 0");
}

TEST(KeyInterceptorSandbox, AFailingStepIsOneFaultLineAndARefusal) {
    auto rules = KeyInterceptorSandboxRules::standard();
    // A made-up name that cannot be resolved to a system call, which makes applying the rules fail
    // on any machine.
    rules.deniedSystemCalls.push_back("no_such_call");
    const auto thrown = inChild([&] {
        try {
            KeyInterceptorSandbox::apply(rules);
        } catch (const ApplyError& error) {
            return error.errorDescription();
        }
        return std::string("applied");
    });
    EXPECT_EQ(thrown.report, "Sandbox profile could not be applied: unknown system call no_such_call");

    // A fresh child for the second entry point, so nothing the failed attempt may have left in
    // force affects it. Here the failure comes back as false with a single log line instead of an
    // exception.
    const auto reported = inChild([&] {
        WexTesting::LogLines log;
        const bool applied = KeyInterceptorSandbox::applySandboxOrReport(rules);
        return std::string(applied ? "applied" : "refused") + " with " +
               std::to_string(log.linesHolding("Sandbox profile could not be applied: ")) + " fault line";
    });
    EXPECT_EQ(reported.report, "refused with 1 fault line");
    EXPECT_EQ(ApplyError::compilationFailed("").errorDescription(), "Sandbox profile could not be applied: unknown error");
}

} // namespace
} // namespace KeyInterceptor
