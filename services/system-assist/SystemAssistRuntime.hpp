#pragma once

// What SystemAssist runs, built in this order and owned here:
//   1. the user's notify center;
//   2. the process's stores (settings, device knowledge, registry, synced
//      preferences), made after the iCloud scope is left out;
//   3. the application delegate with the service, whose activator follows
//      the synced preference and makes its suppressors by platform level
//      (the notification state from 26.0, the empty process table below).
//
// GUARANTEES
// - start() runs the delegate's launch on the main queue (the service then
//   serves); it throws XPCError when the service cannot serve.
// - stop() (and the destructor) runs the delegate's end on the main queue
//   (applicationWillTerminate: the system display comes back), ends the
//   service, lets posted main-queue work run dry, releases the activator and
//   its suppressor, then the stores and the center in reverse order. Later
//   calls do nothing; call it off the main queue.
//
//   SystemAssist::SystemAssistRuntime runtime({.onInvalidated = exitRequest.requester()});
//   runtime.start();
//   exitRequest.wait();
//   runtime.stop();

#include "WexFoundation/Concurrency/RuntimeThreads.hpp"

#include <functional>
#include <memory>

namespace SystemAssist {

class SystemAssistRuntime {
public:
    struct Options {
        // Told when the service stops serving (its bus connection was lost).
        std::function<void()> onInvalidated{};
    };

    explicit SystemAssistRuntime(Options options);
    ~SystemAssistRuntime();
    SystemAssistRuntime(const SystemAssistRuntime&) = delete;
    SystemAssistRuntime& operator=(const SystemAssistRuntime&) = delete;

    void start();
    void stop();

private:
    // Made first, stopped last: the threads the services share, the task pool among them.
    WexFoundation::RuntimeThreads threads_;
    struct Services;
    std::unique_ptr<Services> services_;
};

} // namespace SystemAssist
