#pragma once
// Runs one body at a time for many callers, coalescing requests: a request
// made while a run is going makes exactly one more run after it, shared by
// every request made meanwhile.
//
// GUARANTEES
// - run() returns once a run that started after the call has finished, so
//   its caller sees state at least as new as its request.
// - Runs never overlap; the body runs on the thread of one of the waiting
//   callers. A body that throws ends that run; the exception reaches the
//   caller that ran it.
//
//   CoalescedRun population([this] { populateOnce(); });
//   population.run();   // blocks until a run that began after this call is done
#include "WexBase/UnfairLock.hpp"
#include <condition_variable>
#include <cstdint>
#include <functional>

namespace WexAudio {

class CoalescedRun {
public:
    explicit CoalescedRun(std::function<void()> body) : body_(std::move(body)) {}

    void run() {
        std::uint64_t ticket = 0;
        {
            WexBase::UnfairLockGuard guard(lock_);
            ticket = ++requested_;
        }
        while (true) {
            std::uint64_t target = 0;
            {
                WexBase::UnfairUniqueLock held(lock_);
                while (running_ && completed_ < ticket) changed_.wait(held);
                if (completed_ >= ticket) return;
                running_ = true;
                target = requested_;
            }
            try {
                body_();
            } catch (...) {
                finish(target);
                throw;
            }
            finish(target);
        }
    }

private:
    void finish(std::uint64_t target) {
        WexBase::UnfairLockGuard guard(lock_);
        running_ = false;
        completed_ = target;
        changed_.notify_all();
    }

    const std::function<void()> body_;
    WexBase::UnfairLock lock_;
    std::condition_variable_any changed_;
    std::uint64_t requested_ WEX_GUARDED_BY(lock_) = 0;
    std::uint64_t completed_ WEX_GUARDED_BY(lock_) = 0;
    bool running_ WEX_GUARDED_BY(lock_) = false;
};

} // namespace WexAudio
