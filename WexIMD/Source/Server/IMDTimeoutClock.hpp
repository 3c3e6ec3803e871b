#pragma once

// The clock that ends a server which takes too long.
//
// start() arms it; when the interval passes before stop(), the handler runs
// once on the clock's own thread. stop() disarms it and waits for that thread,
// so after stop() returns the handler has either finished or will never run.

#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

namespace WexIMD {

class IMDTimeoutClock {
public:
    explicit IMDTimeoutClock(std::function<void()> onTimeout);
    ~IMDTimeoutClock();

    IMDTimeoutClock(const IMDTimeoutClock&) = delete;
    IMDTimeoutClock& operator=(const IMDTimeoutClock&) = delete;

    // Arms the clock. Starting it again writes a diagnostic and re-arms it
    // with the new interval.
    void start(std::chrono::duration<double> interval);
    // Disarms the clock; does nothing when it was never started.
    void stop();

private:
    std::function<void()> onTimeout_;
    WexBase::UnfairLock mutex_;
    std::condition_variable_any wake_;
    bool cancelled_ WEX_GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

} // namespace WexIMD
