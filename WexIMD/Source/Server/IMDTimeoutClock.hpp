#pragma once

// The clock that ends a server which takes too long.
//
// start() arms it; when the interval passes before stop(), the handler runs
// once on the clock's own thread, holding the clock's lock. stop() disarms it
// under that lock, so after stop() returns the handler has either finished or
// will never run (the handler must not call stop() itself). stop() does not
// wait for the thread to end: a server process would otherwise wait, on every
// exit, for a thread that a busy machine may not even have started yet. The
// thread touches only the state it shares with the clock and ends on its own.

#include <chrono>
#include <functional>
#include <memory>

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
    // Disarms the clock; does nothing when it is not armed.
    void stop();

private:
    struct Armed;

    std::function<void()> onTimeout_;
    std::shared_ptr<Armed> armed_;
};

} // namespace WexIMD
