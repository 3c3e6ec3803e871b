#pragma once

// The queues that several components share.
//
// GUARANTEES
// - A program's runtime makes them over its ProcessThreads and installs them
//   for its life (makeOwnedBy(threads), installed in its instance), so that its stop
//   ends them (see ProcessThreads: queued work runs, later work is dropped).
// - With none installed (tests, small tools) a set of the process's own
//   serves, made on first use.
// - Each accessor gives a handle on the queue in force at the call.

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ProcessThreads.hpp"

#include "WexBase/SharedInstance.hpp"

#include <memory>

namespace WexFoundation {

struct QueuePresets {
    struct Set {
        platform::dispatch::DispatchQueue utilityConcurrent;
        platform::dispatch::DispatchQueue userInitiatedConcurrent;
        platform::dispatch::DispatchQueue utilitySerial;
        platform::dispatch::DispatchQueue deviceEvents;
    };

    // "WexCore/Utility/Concurrent": utility, concurrent (a bounded number of
    // items at once; items may block on I/O).
    static platform::dispatch::DispatchQueue utilityConcurrent();
    // "WexCore/UserInitiated/Concurrent": user-initiated, concurrent.
    static platform::dispatch::DispatchQueue userInitiatedConcurrent();
    // "WexCore/Utility/Serial": utility, serial.
    static platform::dispatch::DispatchQueue utilitySerial();
    // "DeviceEvents": the first-in-first-out queue of device-event tasks, one
    // at a time in the order they were started, across all frameworks.
    static platform::dispatch::DispatchQueue deviceEvents();

    static WexBase::SharedInstance<Set>& instance();
    // The four queues, owned by `threads`.
    static std::shared_ptr<Set> makeOwnedBy(platform::dispatch::ProcessThreads& threads);
};

} // namespace WexFoundation
