/*
 * Runs one program as a child process and ends it. start() spawns at most once per object. stop()
 * takes the child out under the lock, then signals and reaps it with the lock free; the destructor
 * goes the same way. Both set started_, so a stop() that comes first rules out any spawn.
 */
#include "helper/WidgetHostChild.hpp"

#include "platform/posix/ChildProcess.hpp"

#include <csignal>
#include <exception>
#include <string>

namespace WexloHelper {

WidgetHostChild::WidgetHostChild(Options options) : options_(std::move(options)) {}

WidgetHostChild::~WidgetHostChild() { (void)stop(); }

void WidgetHostChild::start() {
    WexBase::UnfairLockGuard guard(lock_);
    if (started_) return;
    // Set before the spawn, so a spawn that fails is said once and not tried again by a later
    // start().
    started_ = true;
    platform::posix::SpawnOptions spawn;
    spawn.arguments = {options_.executable.string()};
    spawn.input = platform::posix::ChildStream::null;
    spawn.output = platform::posix::ChildStream::inherit;
    spawn.error = platform::posix::ChildStream::inherit;
    // The host must not outlive a helper that crashed or was killed.
    spawn.endsWithParent = true;
    try {
        child_ = std::make_unique<platform::posix::ChildProcess>(platform::posix::ChildProcess::spawn(spawn));
        options_.say("widget host started: process " + std::to_string(child_->pid()));
    } catch (const std::exception& error) {
        options_.say("widget host not started (" + options_.executable.string() + "): " + error.what());
    }
}

bool WidgetHostChild::stop() {
    std::unique_ptr<platform::posix::ChildProcess> child;
    {
        WexBase::UnfairLockGuard guard(lock_);
        started_ = true; // a start() after the stop does nothing
        // Moved out so that the wait below, as long as the grace, does not hold the lock. A second
        // stop() finds no child and returns true.
        child = std::move(child_);
    }
    if (!child) return true;
    child->signal(SIGTERM);
    const bool ended = child->waitForExit(std::chrono::steady_clock::now() + options_.grace);
    if (!ended) {
        options_.say("widget host did not end within its grace: killed");
        child->signal(SIGKILL);
    }
    const auto status = child->wait();
    // A killed child was already said above. One that ended in time is said unless it exited with
    // 0, so dying of the SIGTERM itself is said too.
    if (ended && !(status.exited() && status.value == 0)) {
        options_.say("widget host ended with " + std::string(status.exited() ? "status " : "signal ") +
                     std::to_string(status.value));
    }
    return ended;
}

} // namespace WexloHelper
