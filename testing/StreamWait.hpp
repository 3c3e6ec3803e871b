#pragma once

// A bounded wait for the next value of a stream whose next() takes a stop
// token (WexFoundation::AsyncStream): a test that waits with it fails when
// nothing comes, instead of hanging until the suite's time-out.
//
//   bool timedOut = false;
//   auto event = WexTesting::nextWithin(events, &timedOut);

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace WexTesting {

// The next value of the stream, or none when it ended; `timedOut` tells a
// stream that gave nothing within the bound.
template <class Stream>
auto nextWithin(Stream& stream, bool* timedOut = nullptr, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::stop_source deadline;
    std::atomic<bool> expired{false};
    std::jthread watchdog([&](std::stop_token done) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, done, bound, [] { return false; }) && !done.stop_requested()) {
            expired = true;
            deadline.request_stop();
        }
    });
    auto value = stream.next(deadline.get_token());
    watchdog.request_stop();
    watchdog.join();
    if (timedOut) *timedOut = expired;
    return value;
}

} // namespace WexTesting
