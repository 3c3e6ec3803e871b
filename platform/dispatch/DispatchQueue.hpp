#pragma once

// Work queues in place of the platform's dispatch queues.
//
// Guarantees:
// - A serial queue (width 1) runs its work items one at a time, in the order
//   submitted; sync() on an idle serial queue runs on the calling thread.
// - A concurrent queue runs up to `width` items at once; their order of
//   completion is not defined.
// - Worker threads are started when work arrives and end after a while
//   without work, or when the last copy of the queue is released and the
//   submitted work has run. Work submitted before the release still runs.
// - A work item that throws is reported on standard error and the queue goes
//   on; sync() passes the exception to its caller instead.
// - stop() ends a queue for good: work queued before it still runs and is
//   waited for, the worker threads are joined, and work submitted after it
//   is dropped (async, asyncAfter: one line on standard error per queue) or
//   refused (sync throws QueueStoppedError). A queue's owner calls it at
//   the end of the program (see ProcessThreads).
// - asyncAfter() measures time on the queue's clock (the steady clock unless
//   one is given), so tests can drive delays with a ManualClock.
// - A driven queue (QueueOptions::wake set) is serial and runs no threads of
//   its own: an event loop drives it. When a first item becomes ready after a
//   drain, `wake` is called once (from the submitting thread); the loop then
//   calls drain() on the thread that made the queue, which runs the items
//   ready at that moment with isCurrent() true. A drain may nest inside an
//   item (a modal loop run by that item keeps the queue going).
//
//   DispatchQueue queue("Storage", {.qualityOfService = QualityOfService::utility});
//   queue.async([] { save(); });
//   auto item = queue.asyncAfter(std::chrono::milliseconds(100), [] { reload(); });
//   item.cancel();                       // reload() will not run
//   int count = queue.sync([] { return 3; });
//
// A class whose state belongs to one serial queue states it at the top of the
// methods that run there; debug builds stop when the caller is elsewhere:
//
//   void Store::saveNow() { WEX_ASSERT_ON_QUEUE(queue_); ... }

#include "platform/dispatch/Clock.hpp"

#include "WexBase/Error.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace platform::dispatch {

// How urgent a queue's work is; a hint that the queue keeps for its users.
enum class QualityOfService { background, utility, unspecified, userInitiated, userInteractive };

// A unit of work that can be cancelled before it starts. Copies share one item.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> work);

    // Runs the work unless the item has been cancelled.
    void perform() const;
    // A cancelled item never starts; one that is running finishes. A pending
    // asyncAfter() timer of the item is removed at once.
    void cancel() const;
    bool isCancelled() const;

private:
    friend class DispatchQueue;
    struct State;
    std::shared_ptr<State> state_;
};

// What sync() throws on a queue that has stopped.
class QueueStoppedError : public WexBase::Error {
public:
    explicit QueueStoppedError(const std::string& label);
};

struct QueueOptions {
    QualityOfService qualityOfService = QualityOfService::unspecified;
    // 1: serial. More: concurrent, at most that many items at once. 0: one
    // per hardware thread.
    std::size_t width = 1;
    // The clock of asyncAfter(); Clock::steady() when null. Copied: the holder keeps it alive.
    Clock* clock = nullptr;
    // Set: a serial queue driven from outside (see above). Called from any
    // thread, at most once per drain(); it must only schedule the drain.
    std::function<void()> wake{};
    // How long a worker with nothing to do waits for work before its thread ends.
    Clock::Duration idleWorkerLifetime = std::chrono::seconds(10);
};

// A handle on a queue; copies share the queue.
class DispatchQueue {
public:
    explicit DispatchQueue(std::string label, QueueOptions options = {});

    const std::string& label() const;
    QualityOfService qualityOfService() const;
    std::size_t width() const;
    bool isSerial() const { return width() == 1; }
    Clock& clock() const;

    // Submits work and returns at once.
    void async(std::function<void()> work) const;
    void async(const WorkItem& item) const;

    // Runs work on the queue and waits for it; its exception reaches the
    // caller. A concurrent queue, or a serial one with nothing queued or
    // running, runs it on the calling thread. On a serial queue, from that
    // queue's own work, or from work that such an item waits for through
    // other sync() calls, it throws std::logic_error (it could never run).
    // On a driven queue, the driving thread outside the queue's items first
    // drains what is queued and then runs the work itself; other threads wait
    // for the loop to run it.
    void sync(const std::function<void()>& work) const;
    template <class F>
        requires(!std::is_void_v<std::invoke_result_t<F&>>)
    std::invoke_result_t<F&> sync(F&& work) const;

    // Submits the item once the queue's clock has reached the deadline (now +
    // delay); a cancelled item is dropped. The returned item cancels the work.
    WorkItem asyncAfter(Clock::Duration delay, std::function<void()> work) const;
    void asyncAfter(Clock::Duration delay, const WorkItem& item) const;
    void asyncAfter(Clock::TimePoint deadline, const WorkItem& item) const;

    // A serial queue with nothing queued or running runs `work` at once on
    // the calling thread, as sync() would, and gives true. Otherwise (busy,
    // concurrent or driven) it gives false without running it, and never
    // waits: a caller that then submits the work with async() keeps the order.
    bool runHereIfIdle(const std::function<void()>& work) const;

    // Stops the queue for good: waits for the work queued before it (items
    // submitted meanwhile are dropped) and joins the workers. Throws
    // std::logic_error from the queue's own work. A driven queue drops what
    // its loop has not run yet.
    void stop() const;
    bool isStopped() const;

    // True while the calling code runs as a work item of this queue.
    bool isCurrent() const;

    // Driven queues: runs the items ready now, on the thread that made the
    // queue. Items submitted meanwhile wait for the next drain (one more
    // wake). Other queues ignore it.
    void drain() const;

    friend bool operator==(const DispatchQueue& a, const DispatchQueue& b) { return a.impl_ == b.impl_; }

private:
    struct Impl;
    struct Owner;
    std::shared_ptr<Owner> owner_;
    std::shared_ptr<Impl> impl_;
};

namespace detail {
// Stops the process with a message naming the queue and the call site when
// the caller is not running on `queue`.
void assertOnQueue(const DispatchQueue& queue, const char* file, int line);
// Stops the process with a message naming the call site of a wait that was
// asked for on the queue it waits for.
[[noreturn]] void stopWaitOnOwnQueue(const DispatchQueue& queue, const char* file, int line);
} // namespace detail

template <class F>
    requires(!std::is_void_v<std::invoke_result_t<F&>>)
std::invoke_result_t<F&> DispatchQueue::sync(F&& work) const {
    std::optional<std::invoke_result_t<F&>> result;
    sync(std::function<void()>([&] { result.emplace(work()); }));
    return std::move(*result);
}

} // namespace platform::dispatch

#ifdef NDEBUG
#define WEX_ASSERT_ON_QUEUE(queue) ((void)0)
#else
#define WEX_ASSERT_ON_QUEUE(queue) ::platform::dispatch::detail::assertOnQueue((queue), __FILE__, __LINE__)
#endif
