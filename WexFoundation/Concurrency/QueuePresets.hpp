#pragma once

// The process-wide queues that several components share, each created at its
// first use and kept for the life of the process.

#include "platform/dispatch/DispatchQueue.hpp"

namespace WexFoundation {

struct QueuePresets {
    // "WexCore/Utility/Concurrent": utility, concurrent (a bounded number of
    // items at once; items may block on I/O).
    static const platform::dispatch::DispatchQueue& utilityConcurrent();
    // "WexCore/UserInitiated/Concurrent": user-initiated, concurrent.
    static const platform::dispatch::DispatchQueue& userInitiatedConcurrent();
    // "WexCore/Utility/Serial": utility, serial.
    static const platform::dispatch::DispatchQueue& utilitySerial();
    // "DeviceEvents": the first-in-first-out queue of device-event tasks, one
    // at a time in the order they were started, across all frameworks.
    static const platform::dispatch::DispatchQueue& deviceEvents();
};

} // namespace WexFoundation
