#include "WexIMD/Source/Server/IMDTimeoutClock.hpp"

#include "WexIMD/Source/Support/IMDDiagnostics.hpp"

#include "WexBase/UnfairLock.hpp"

#include <condition_variable>
#include <thread>

namespace WexIMD {

// What one armed clock shares with its thread, which may outlive the clock.
struct IMDTimeoutClock::Armed {
    explicit Armed(std::function<void()> handler) : onTimeout(std::move(handler)) {}

    WexBase::UnfairLock mutex;
    std::condition_variable_any wake;
    bool done WEX_GUARDED_BY(mutex) = false;
    const std::function<void()> onTimeout;
};

IMDTimeoutClock::IMDTimeoutClock(std::function<void()> onTimeout) : onTimeout_(std::move(onTimeout)) {}

IMDTimeoutClock::~IMDTimeoutClock() {
    stop();
}

void IMDTimeoutClock::start(std::chrono::duration<double> interval) {
    if (armed_) {
        IMD_ERROR_DIAGNOSTIC("Invoked timeout clock start function more than once in the lifetime of the process!");
        stop();
    }
    armed_ = std::make_shared<Armed>(onTimeout_);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
    std::thread([armed = armed_, deadline] {
        WexBase::UnfairUniqueLock lock(armed->mutex);
        while (!armed->done && armed->wake.wait_until(lock, deadline) == std::cv_status::no_timeout) {
        }
        if (armed->done) {
            return;
        }
        armed->done = true;
        armed->onTimeout();
    }).detach();
}

void IMDTimeoutClock::stop() {
    if (!armed_) {
        return;
    }
    {
        const WexBase::UnfairLockGuard lock(armed_->mutex);
        armed_->done = true;
    }
    armed_->wake.notify_all();
    armed_.reset();
}

} // namespace WexIMD
