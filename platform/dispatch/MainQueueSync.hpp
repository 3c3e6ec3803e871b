#pragma once

// Running work on the main queue and waiting for it, from any thread: at once
// when the caller already runs on the main queue (a plain sync() from there
// could never run).

#include "platform/dispatch/MainQueue.hpp"

#include <functional>

namespace platform::dispatch {

inline void syncOnMainQueue(const std::function<void()>& work) {
    const auto main = mainQueue();
    if (main.isCurrent()) {
        work();
    } else {
        main.sync(work);
    }
}

} // namespace platform::dispatch
