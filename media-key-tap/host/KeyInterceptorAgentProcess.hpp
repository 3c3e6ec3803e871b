#pragma once

// The media-key agent's process as the host runs it: found where the
// installation keeps its programs, checked before it runs, watched while it
// runs, stopped and reaped by its owner.
//
// GUARANTEES
// - start() runs the executable only when refusalReason() finds nothing: it
//   lies inside the installation (the policy's folders), is a regular file,
//   belongs to this user's installation with this build's team, and its
//   recorded identity meets processCodeSigningRequirement. It runs with an
//   argument vector (no shell), this process's environment, standard input
//   from /dev/null and this process's standard output and error.
// - onExit runs once, on a thread of the watcher, when the agent ends by
//   itself (it has been reaped by then); never after stop() began.
// - stop() (and the destructor) sends SIGTERM, SIGKILL after the grace
//   period, and reaps the agent; it blocks at most about the grace period.
//   Signals go through a pidfd, and the process id cannot pass to another
//   process before the reaping, so a check of a peer's process id against
//   processID() is sound while this object lives.
//
//   auto agent = KeyInterceptorAgentProcess::start(
//       KeyInterceptorAgentProcess::installedExecutable(), PeerPolicy::standard(), [](ProcessStatus) { ... });
//   ...
//   agent->stop();

#include "platform/posix/ChildProcess.hpp"
#include "platform/xpc/XPCPeer.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <thread>

namespace KeyInterceptor {

class KeyInterceptorAgentProcess {
public:
    using ExitHandler = std::function<void(platform::posix::ProcessStatus)>;

    // Thrown by start() with the reason the agent did not start.
    class StartError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Where the installed agent lies: the build tree's media-key-tap folder
    // when this executable runs from the build tree, else
    // <prefix>/libexec/wexlo; joined with processBundleRelativePath.
    static std::filesystem::path installedExecutable();

    // Why executable may not run as the agent; none when it may.
    static std::optional<std::string> refusalReason(const std::filesystem::path& executable,
                                                    const platform::xpc::PeerPolicy& policy);

    // Checks and starts the agent; throws StartError.
    static std::unique_ptr<KeyInterceptorAgentProcess> start(const std::filesystem::path& executable,
                                                             const platform::xpc::PeerPolicy& policy,
                                                             ExitHandler onExit,
                                                             std::chrono::milliseconds stopGrace = std::chrono::seconds(2));

    ~KeyInterceptorAgentProcess();
    KeyInterceptorAgentProcess(const KeyInterceptorAgentProcess&) = delete;
    KeyInterceptorAgentProcess& operator=(const KeyInterceptorAgentProcess&) = delete;

    pid_t processID() const { return processID_; }
    // The executable as checked (canonical path).
    const std::filesystem::path& executable() const { return executable_; }

    // Ends and reaps the agent; how it ended. Later calls answer the same.
    platform::posix::ProcessStatus stop();

private:
    KeyInterceptorAgentProcess(platform::posix::ChildProcess child, std::filesystem::path executable,
                               std::chrono::milliseconds stopGrace);
    void watch(std::stop_token stop, ExitHandler onExit);

    platform::posix::ChildProcess child_;
    const pid_t processID_;
    const std::filesystem::path executable_;
    const std::chrono::milliseconds stopGrace_;
    // Set by the watcher when the agent ended by itself, read after it was joined.
    std::optional<platform::posix::ProcessStatus> status_;
    // Last: it ends first.
    std::jthread watcher_;
};

} // namespace KeyInterceptor
