#include "WexIMD/Source/Server/IMDTimeoutClock.hpp"

#include "WexIMD/Source/Support/IMDDiagnostics.hpp"

namespace WexIMD {

IMDTimeoutClock::IMDTimeoutClock(std::function<void()> onTimeout) : onTimeout_(std::move(onTimeout)) {}

IMDTimeoutClock::~IMDTimeoutClock() {
    stop();
}

void IMDTimeoutClock::start(std::chrono::duration<double> interval) {
    if (thread_.joinable()) {
        IMD_ERROR_DIAGNOSTIC("Invoked timeout clock start function more than once in the lifetime of the process!");
        stop();
    }
    {
        const WexBase::UnfairLockGuard lock(mutex_);
        cancelled_ = false;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval);
    thread_ = std::thread([this, deadline] {
        {
            WexBase::UnfairUniqueLock lock(mutex_);
            while (!cancelled_ && wake_.wait_until(lock, deadline) == std::cv_status::no_timeout) {
            }
            if (cancelled_) {
                return;
            }
        }
        onTimeout_();
    });
}

void IMDTimeoutClock::stop() {
    {
        const WexBase::UnfairLockGuard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

} // namespace WexIMD
