#pragma once

// The threads a program shares between its parts: the queues, pools and
// watchers that used to live as process-wide statics. A program's runtime
// makes one first and stops it last; what used to reach a static receives
// its queue from the runtime instead. Tests make their own.
//
// GUARANTEES
// - makeQueue() gives a queue owned here: stop() stops it (see
//   DispatchQueue::stop(): queued work still runs and is waited for, the
//   workers are joined, later work is dropped or refused).
// - adopt() hands over something else that runs threads (a file watcher):
//   stop() calls its stop function once, which ends them and waits.
// - stop() ends everything in reverse order of making, so a queue made
//   after another may still post to it while it stops; it returns once all
//   of it has ended. It may be called again (it does nothing more); the
//   destructor calls it. A queue made after the stop is stopped already.
// - stop() must not run on one of the queues it owns.
//
//   platform::dispatch::ProcessThreads threads;                 // first member of the runtime
//   auto worker = threads.makeQueue("OpenURL");
//   worker.async([] { launch(); });
//   threads.stop();                                             // last step of the runtime's stop

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <string>
#include <vector>

namespace platform::dispatch {

class ProcessThreads {
public:
    ProcessThreads() = default;
    ~ProcessThreads();
    ProcessThreads(const ProcessThreads&) = delete;
    ProcessThreads& operator=(const ProcessThreads&) = delete;

    // A queue that stop() ends.
    DispatchQueue makeQueue(std::string label, QueueOptions options = {});

    // Something with threads of its own; `stop` ends them and returns once
    // they have ended. Called at once when the threads have stopped already.
    void adopt(std::string label, std::function<void()> stop);

    // Ends every queue and adopted part, last made first, and waits for them.
    void stop();
    bool isStopped() const;

private:
    struct Part {
        std::string label;
        std::function<void()> stop;
    };

    mutable WexBase::UnfairLock lock_;
    std::vector<Part> parts_ WEX_GUARDED_BY(lock_);
    bool stopped_ WEX_GUARDED_BY(lock_) = false;
    // Serialises stop() calls, so a second one returns after the first has ended all.
    WexBase::UnfairLock stopping_;
};

} // namespace platform::dispatch
