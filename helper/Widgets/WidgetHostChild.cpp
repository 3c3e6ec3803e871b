/*
 * Runs one program as a child process that can be brought back after it has ended. start() spawns
 * once, ensureRunning() whenever it finds no live child, and stop() is final. The first two share
 * spawn() and hold lock_ throughout, so two callers cannot start two children.
 */
#include "helper/Widgets/WidgetHostChild.hpp"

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
    started_ = true;
    spawn();
}

void WidgetHostChild::spawn() {
    platform::posix::SpawnOptions program;
    program.arguments = {options_.executable.string()};
    program.input = platform::posix::ChildStream::null;
    program.output = platform::posix::ChildStream::inherit;
    program.error = platform::posix::ChildStream::inherit;
    // The host must not outlive a helper that crashed or was killed.
    program.endsWithParent = true;
    try {
        child_ = std::make_unique<platform::posix::ChildProcess>(platform::posix::ChildProcess::spawn(program));
        options_.say("widget host started: process " + std::to_string(child_->pid()));
    } catch (const std::exception& error) {
        // On a restart child_ still holds the ended child here, since the assignment never
        // happened. Clearing it makes ensureRunning() return false, and its next call tries again.
        child_.reset();
        options_.say("widget host not started (" + options_.executable.string() + "): " + error.what());
    }
}

bool WidgetHostChild::ensureRunning() {
    WexBase::UnfairLockGuard guard(lock_);
    if (stopped_) return false;
    // Keeps a later start() from spawning over the child that runs.
    started_ = true;
    // A deadline of now makes this a check without a wait: false means that the child has not
    // ended.
    if (child_ && !child_->waitForExit(std::chrono::steady_clock::now())) return true;
    if (child_) {
        const auto status = child_->wait();
        options_.say("widget host had ended with " + std::string(status.exited() ? "status " : "signal ") +
                     std::to_string(status.value) + ": started again");
    }
    spawn();
    return child_ != nullptr;
}

bool WidgetHostChild::stop() {
    std::unique_ptr<platform::posix::ChildProcess> child;
    {
        WexBase::UnfairLockGuard guard(lock_);
        started_ = true; // a start() after the stop does nothing
        // Set under the same lock as the move below, so an ensureRunning() waiting for the lock
        // returns false and does not spawn a child that this stop() would miss.
        stopped_ = true;
        child = std::move(child_);
    }
    // Also the way out for a second stop(), which finds the child already taken.
    if (!child) return true;
    child->signal(SIGTERM);
    const bool ended = child->waitForExit(std::chrono::steady_clock::now() + options_.grace);
    if (!ended) {
        options_.say("widget host did not end within its grace: killed");
        child->signal(SIGKILL);
    }
    // Reaps the child in both cases, after a kill too, so no zombie stays behind.
    const auto status = child->wait();
    if (ended && !(status.exited() && status.value == 0)) {
        options_.say("widget host ended with " + std::string(status.exited() ? "status " : "signal ") +
                     std::to_string(status.value));
    }
    return ended;
}

} // namespace WexloHelper
