/*
 * Keeps a list of stop functions and runs each once, newest first. makeQueue() registers its queue
 * through adopt(); in stop(), stopping_ is held for the whole shutdown, lock_ only while the list
 * and flag change.
 */
#include "platform/dispatch/ProcessThreads.hpp"

#include <cstdio>
#include <exception>
#include <unistd.h>

namespace platform::dispatch {

namespace {

void reportStopFailure(const std::string& label, const char* what) {
    const std::string line = "ProcessThreads: stopping \"" + label + "\" failed: " + what + "\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

void stopPart(const std::string& label, const std::function<void()>& stop) {
    try {
        // A failure is caught and reported, so the parts made earlier still get stopped.
        stop();
    } catch (const std::exception& error) {
        reportStopFailure(label, error.what());
    } catch (...) {
        reportStopFailure(label, "unknown exception");
    }
}

} // namespace

ProcessThreads::~ProcessThreads() { stop(); }

DispatchQueue ProcessThreads::makeQueue(std::string label, QueueOptions options) {
    DispatchQueue queue(label, std::move(options));
    adopt(std::move(label), [queue] { queue.stop(); });
    return queue;
}

void ProcessThreads::adopt(std::string label, std::function<void()> stop) {
    {
        const WexBase::UnfairLockGuard guard(lock_);
        if (!stopped_) {
            parts_.push_back({std::move(label), std::move(stop)});
            return;
        }
    }
    // The arguments are still intact here, since they are moved only on the path that returns.
    stopPart(label, stop);
}

void ProcessThreads::stop() {
    const WexBase::UnfairLockGuard serial(stopping_);
    std::vector<Part> parts;
    {
        const WexBase::UnfairLockGuard guard(lock_);
        stopped_ = true;
        // Taking the list out lets the stop functions run without lock_, so work still finishing
        // can call makeQueue() or adopt().
        parts.swap(parts_);
    }
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) stopPart(part->label, part->stop);
}

bool ProcessThreads::isStopped() const {
    const WexBase::UnfairLockGuard guard(lock_);
    return stopped_;
}

} // namespace platform::dispatch
