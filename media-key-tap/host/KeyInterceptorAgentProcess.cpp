/*
 * Runs one child process from the check of its file to its reaping. start() spawns it and hands it
 * to a watcher thread that polls for its end; stop() first ends that thread, then signals and
 * reaps the child itself. The child and status_ have no lock: the join in stop() passes them from
 * the watcher to the stopping thread. Whichever side reaps the child stores the result in status_,
 * which later calls of stop() answer.
 */
#include "media-key-tap/host/KeyInterceptorAgentProcess.hpp"

#include "media-key-tap/KeyInterceptorIdentity.hpp"
#include "platform/identity/ExecutableIdentity.hpp"
#include "platform/posix/CurrentProcess.hpp"
#include "platform/posix/PosixError.hpp"


#include <csignal>
#include <system_error>
#include <utility>

namespace KeyInterceptor {

namespace fs = std::filesystem;
using platform::posix::ProcessStatus;

namespace {

// How often the watcher looks whether it was asked to stop.
constexpr std::chrono::milliseconds kWatchSlice{100};

} // namespace

fs::path KeyInterceptorAgentProcess::installedExecutable() {
    return platform::identity::productExecutableFolder("media-key-tap") / KeyInterceptorIdentity::processBundleRelativePath();
}

std::optional<std::string> KeyInterceptorAgentProcess::refusalReason(const fs::path& executable,
                                                                     const platform::xpc::PeerPolicy& policy) {
    std::error_code error;
    // Links are resolved first, so the policy judges the file that would really run and not the
    // name that leads to it.
    const fs::path real = fs::canonical(executable, error);
    if (error || !fs::is_regular_file(real, error)) return executable.string() + " cannot be found";
    // The same check a bus peer passes, with the file's own identity in place
    // of a running process's.
    platform::xpc::XPCPeer candidate;
    // The file is judged as if this user ran it, because a spawned agent inherits the user id.
    candidate.userID = platform::posix::effectiveUserID();
    candidate.executablePath = real;
    candidate.identity = platform::identity::ExecutableIdentity::read(real);
    return policy.refusalReason(candidate, KeyInterceptorIdentity::processCodeSigningRequirement());
}

std::unique_ptr<KeyInterceptorAgentProcess> KeyInterceptorAgentProcess::start(const fs::path& executable,
                                                                              const platform::xpc::PeerPolicy& policy,
                                                                              ExitHandler onExit,
                                                                              std::chrono::milliseconds stopGrace) {
    if (auto reason = refusalReason(executable, policy)) throw StartError(*reason);
    std::error_code error;
    const fs::path real = fs::canonical(executable, error);
    if (error) throw StartError(executable.string() + " cannot be found");
    platform::posix::SpawnOptions options;
    options.arguments = {real.string()};
    options.executable = real;
    options.input = platform::posix::ChildStream::null;
    options.output = platform::posix::ChildStream::inherit;
    options.error = platform::posix::ChildStream::inherit;
    try {
        std::unique_ptr<KeyInterceptorAgentProcess> process(
            new KeyInterceptorAgentProcess(platform::posix::ChildProcess::spawn(options), real, stopGrace));
        // The thread starts once the object is complete. Its raw pointer stays valid because the
        // destructor joins the watcher before any member goes.
        process->watcher_ = std::jthread([raw = process.get(), onExit = std::move(onExit)](std::stop_token stop) {
            raw->watch(std::move(stop), onExit);
        });
        return process;
    } catch (const platform::posix::PosixError& failure) {
        throw StartError(real.string() + " cannot be started: " + failure.errorDescription());
    }
}

KeyInterceptorAgentProcess::KeyInterceptorAgentProcess(platform::posix::ChildProcess child, fs::path executable,
                                                       std::chrono::milliseconds stopGrace)
    : child_(std::move(child)), processID_(child_.pid()), executable_(std::move(executable)), stopGrace_(stopGrace) {}

KeyInterceptorAgentProcess::~KeyInterceptorAgentProcess() { (void)stop(); }

void KeyInterceptorAgentProcess::watch(std::stop_token stop, ExitHandler onExit) {
    while (!stop.stop_requested()) {
        // A timeout only leads back to the stop check, so a request to stop is noticed within
        // about 100 ms.
        if (!child_.waitForExit(std::chrono::steady_clock::now() + kWatchSlice)) continue;
        // When a stop request came during the wait, the child is left for stop() to reap and
        // onExit stays silent.
        if (stop.stop_requested()) return;
        status_ = child_.wait();
        if (onExit) onExit(*status_);
        return;
    }
}

// Calls must come one at a time, and not from onExit: that runs on the watcher, and a thread
// cannot join itself.
ProcessStatus KeyInterceptorAgentProcess::stop() {
    // After the join only this thread touches the child.
    if (watcher_.joinable()) {
        watcher_.request_stop();
        watcher_.join();
    }
    if (status_) return *status_;
    // A deadline of now makes this a mere look: an agent that has already ended gets no signal.
    if (!child_.waitForExit(std::chrono::steady_clock::now())) {
        child_.signal(SIGTERM);
        if (!child_.waitForExit(std::chrono::steady_clock::now() + stopGrace_)) child_.signal(SIGKILL);
    }
    status_ = child_.wait();
    return *status_;
}

} // namespace KeyInterceptor
