#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::dispatch {

QueueStoppedError::QueueStoppedError(const std::string& label)
    : WexBase::Error("DispatchQueue \"" + label + "\" has stopped") {}

namespace {

// The queues that cannot go on until the calling thread's current work
// returns, innermost first: the queue whose item it runs, then, through each
// sync(), the queues the waiting caller holds (its own thread's, or those of
// the thread that handed the item over and waits for it).
struct HeldQueue {
    const void* queue;
    const HeldQueue* outer;
};
thread_local const HeldQueue* heldQueues = nullptr;

// Makes `queue` the calling thread's current queue for a scope, held on top of `outer`.
class HoldQueue {
public:
    HoldQueue(const void* queue, const HeldQueue* outer) : frame_{queue, outer}, previous_(heldQueues) {
        heldQueues = &frame_;
    }
    ~HoldQueue() { heldQueues = previous_; }
    HoldQueue(const HoldQueue&) = delete;
    HoldQueue& operator=(const HoldQueue&) = delete;

private:
    const HeldQueue frame_;
    const HeldQueue* const previous_;
};

bool isHeldByCaller(const void* queue) {
    for (const auto* held = heldQueues; held != nullptr; held = held->outer) {
        if (held->queue == queue) return true;
    }
    return false;
}

void reportLine(const std::string& line) {
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

void reportUncaught(const std::string& label, const char* what) {
    // Written in one call so that lines of several threads do not mix.
    const std::string line = "DispatchQueue \"" + label + "\": work item threw: " + what + "\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace

struct WorkItem::State {
    std::function<void()> work;
    std::atomic<bool> cancelled{false};
    WexBase::UnfairLock timerLock;
    std::optional<Clock> clock WEX_GUARDED_BY(timerLock);
    Clock::TimerId timer WEX_GUARDED_BY(timerLock) = 0;
};

WorkItem::WorkItem(std::function<void()> work) : state_(std::make_shared<State>()) {
    state_->work = std::move(work);
}

void WorkItem::perform() const {
    if (!state_->cancelled.load(std::memory_order_acquire) && state_->work) state_->work();
}

void WorkItem::cancel() const {
    state_->cancelled.store(true, std::memory_order_release);
    std::optional<Clock> clock;
    Clock::TimerId timer = 0;
    {
        WexBase::UnfairLockGuard guard(state_->timerLock);
        std::swap(clock, state_->clock);
        std::swap(timer, state_->timer);
    }
    // Removing the timer releases the queue it would have submitted to.
    if (clock) clock->cancel(timer);
}

bool WorkItem::isCancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

struct DispatchQueue::Impl : std::enable_shared_from_this<Impl> {
    std::string label;
    QualityOfService qualityOfService;
    std::size_t width;
    Clock::Duration idleWorkerLifetime;
    std::optional<Clock> clock;
    // Driven queues: the loop's wake-up and the thread that drains.
    std::function<void()> wake;
    std::thread::id driver;

    WexBase::UnfairLock lock;
    std::condition_variable_any workArrived;
    std::deque<std::function<void()>> items WEX_GUARDED_BY(lock);
    std::size_t workers WEX_GUARDED_BY(lock) = 0;     // threads alive
    std::size_t idleWorkers WEX_GUARDED_BY(lock) = 0; // threads waiting for work
    bool released WEX_GUARDED_BY(lock) = false;       // no handle is left: workers end once the items have run
    // stop() was called: nothing more is taken, workers end once the items have run.
    bool stopped WEX_GUARDED_BY(lock) = false;
    bool reportedDrop WEX_GUARDED_BY(lock) = false;
    std::condition_variable_any workerEnded;
    // The workers' threads, joined by stop(), by the next worker to end, or
    // when the queue goes; a worker that has ended waits in `ended`.
    std::map<std::thread::id, std::thread> threads WEX_GUARDED_BY(lock);
    std::vector<std::thread> ended WEX_GUARDED_BY(lock);
    // A serial queue's item is running, on a worker or inline in sync().
    bool running WEX_GUARDED_BY(lock) = false;
    // A driven queue's wake has been called and its drain has not started yet.
    bool wakePending WEX_GUARDED_BY(lock) = false;

    bool isDriven() const { return static_cast<bool>(wake); }

    ~Impl() {
        // Only ended threads are left: a live worker holds the queue. The
        // last of them may be the thread releasing it.
        for (auto& thread : ended) {
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
    }

    // False when the queue has stopped: the work is dropped (the first
    // time with a line on standard error) and destroyed outside the lock.
    bool submit(std::function<void()> work) {
        bool callWake = false;
        bool notifyWorker = false;
        bool refused = false;
        bool reportDrop = false;
        {
            WexBase::UnfairLockGuard guard(lock);
            if (stopped) {
                refused = true;
                reportDrop = !reportedDrop;
                reportedDrop = true;
            } else {
                items.push_back(std::move(work));
                if (!isDriven()) {
                    notifyWorker = wakeWorker();
                } else if (!wakePending) {
                    wakePending = callWake = true;
                }
            }
        }
        if (refused) {
            work = nullptr;
            if (reportDrop) reportLine("DispatchQueue \"" + label + "\": stopped; work submitted after the stop is dropped\n");
            return false;
        }
        // Outside the lock: the loop may drain at once on another thread, and
        // a worker woken while the lock is still held would only wait for it.
        if (notifyWorker) workArrived.notify_one();
        if (callWake) wake();
        return true;
    }

    // Runs the items queued when it starts; those submitted meanwhile wake
    // the loop again.
    void drain() {
        std::size_t ready = 0;
        {
            WexBase::UnfairLockGuard guard(lock);
            wakePending = false;
            ready = items.size();
        }
        const HoldQueue hold(this, heldQueues);
        for (; ready > 0; --ready) {
            std::function<void()> work;
            {
                WexBase::UnfairLockGuard guard(lock);
                // A drain nested in one of these items may have run the rest.
                if (items.empty()) break;
                work = std::move(items.front());
                items.pop_front();
            }
            run(work);
        }
    }

    // An idle worker counts as idle until it wakes and takes an item, so two
    // quick submits could both wake the same one and leave the second item
    // waiting for a busy worker: a worker starts (up to the width) whenever the
    // idle ones do not cover every queued item. True when an idle worker is
    // to be woken: the caller notifies it once it has let go of the lock.
    bool wakeWorker() WEX_REQUIRES(lock) {
        if (idleWorkers >= items.size()) {
            return true;
        } else if (workers < width) {
            ++workers;
            try {
                // The new thread waits for the lock, held here, so it is
                // recorded before it runs.
                std::thread thread([self = shared_from_this()] { self->runWorker(); });
                const auto id = thread.get_id();
                threads.emplace(id, std::move(thread));
            } catch (...) {
                --workers;
                items.pop_back();
                throw;
            }
            return false;
        }
        return idleWorkers > 0;
    }

    // A serial queue's next item waits while another runs.
    bool hasRunnableItem() const WEX_REQUIRES(lock) { return !items.empty() && !(width == 1 && running); }

    // Claims an idle serial queue (nothing queued, nothing running) for work
    // on the calling thread; false when the queue is busy.
    bool claimIdle() {
        if (isDriven()) return false;
        WexBase::UnfairLockGuard guard(lock);
        if (width != 1 || running || stopped || !items.empty()) return false;
        running = true;
        return true;
    }

    // Ends a claim: items queued meanwhile go to a worker.
    void endClaim() {
        bool notifyWorker = false;
        {
            WexBase::UnfairLockGuard guard(lock);
            running = false;
            if (stopped) workerEnded.notify_all();
            if (!items.empty()) notifyWorker = idleWorkers > 0 || wakeWorker();
        }
        if (notifyWorker) workArrived.notify_all();
    }

    void release() {
        WexBase::UnfairLockGuard guard(lock);
        released = true;
        workArrived.notify_all();
    }

    // Stops taking work, lets what is queued run and waits for it, then
    // joins the workers. The caller is not one of the queue's items.
    void stop() {
        std::vector<std::thread> joined;
        std::deque<std::function<void()>> dropped;
        {
            WexBase::UnfairUniqueLock held(lock);
            stopped = true;
            workArrived.notify_all();
            if (isDriven()) {
                // Its items wait for a loop that may never drain again.
                dropped.swap(items);
            } else {
                while (workers > 0 || running || !items.empty()) workerEnded.wait(held);
            }
            joined = std::move(ended);
            ended.clear();
        }
        for (auto& thread : joined) thread.join();
    }

    void runWorker() {
        ::pthread_setname_np(::pthread_self(), label.substr(0, 15).c_str());
        // The thread that ended before this one is joined here, outside the
        // lock, so at most one waits to be joined.
        for (auto& thread : runItems()) thread.join();
    }

    // Runs items until none comes for a while, then ends the worker's record
    // in the same hold of the lock as that decision: a submit in between
    // would otherwise count a worker that no longer takes items, wake nobody
    // and leave its item queued for good.
    std::vector<std::thread> runItems() {
        const HoldQueue hold(this, nullptr);
        WexBase::UnfairUniqueLock held(lock);
        for (;;) {
            if (!hasRunnableItem()) {
                if ((released || stopped) && items.empty()) break;
                ++idleWorkers;
                const auto giveUp = std::chrono::steady_clock::now() + idleWorkerLifetime;
                while (!hasRunnableItem() && !((released || stopped) && items.empty())) {
                    if (workArrived.wait_until(held, giveUp) == std::cv_status::timeout) break;
                }
                --idleWorkers;
                // Items held back by a sync() on the caller's thread are left
                // to the worker that sync() wakes when it ends.
                if (!hasRunnableItem()) break;
            }
            auto work = std::move(items.front());
            items.pop_front();
            if (width == 1) running = true;
            held.unlock();
            run(work);
            work = nullptr; // captured state is released outside the lock
            held.lock();
            if (width == 1) running = false;
        }
        auto self = threads.extract(std::this_thread::get_id());
        auto previous = std::exchange(ended, {});
        if (!self.empty()) ended.push_back(std::move(self.mapped()));
        --workers;
        workerEnded.notify_all();
        return previous;
    }

    void run(const std::function<void()>& work) const {
        try {
            work();
        } catch (const std::exception& error) {
            reportUncaught(label, error.what());
        } catch (...) {
            reportUncaught(label, "unknown exception");
        }
    }
};

// The last handle's release lets the workers end once their work has run.
struct DispatchQueue::Owner {
    std::shared_ptr<Impl> impl;
    ~Owner() { impl->release(); }
};

DispatchQueue::DispatchQueue(std::string label, QueueOptions options) : impl_(std::make_shared<Impl>()) {
    impl_->label = std::move(label);
    impl_->qualityOfService = options.qualityOfService;
    impl_->width = options.width > 0 ? options.width : std::max(1u, std::thread::hardware_concurrency());
    impl_->idleWorkerLifetime = options.idleWorkerLifetime;
    impl_->clock = options.clock ? *options.clock : Clock::steady();
    if (options.wake) {
        impl_->width = 1;
        impl_->wake = std::move(options.wake);
        impl_->driver = std::this_thread::get_id();
    }
    // Made in place: a temporary Owner would release the queue as it died.
    owner_ = std::shared_ptr<Owner>(new Owner{impl_});
}

const std::string& DispatchQueue::label() const { return impl_->label; }
QualityOfService DispatchQueue::qualityOfService() const { return impl_->qualityOfService; }
std::size_t DispatchQueue::width() const { return impl_->width; }
Clock& DispatchQueue::clock() const { return *impl_->clock; }

void DispatchQueue::async(std::function<void()> work) const { (void)impl_->submit(std::move(work)); }

void DispatchQueue::async(const WorkItem& item) const {
    (void)impl_->submit([item] { item.perform(); });
}

void DispatchQueue::stop() const {
    if (isHeldByCaller(impl_.get())) {
        throw std::logic_error("DispatchQueue \"" + impl_->label + "\": stop() called from its own work");
    }
    impl_->stop();
}

bool DispatchQueue::isStopped() const {
    WexBase::UnfairLockGuard guard(impl_->lock);
    return impl_->stopped;
}

void DispatchQueue::sync(const std::function<void()>& work) const {
    if (isStopped()) throw QueueStoppedError(impl_->label);
    if (!isSerial()) {
        const HoldQueue hold(impl_.get(), heldQueues);
        work();
        return;
    }
    // Also from work that an item of this queue waits for through sync()
    // calls in between: the queue could not run it until that item returns.
    if (isHeldByCaller(impl_.get())) {
        throw std::logic_error("DispatchQueue \"" + impl_->label + "\": sync() called from its own work");
    }
    // The driving thread cannot wait for its own loop: it runs what is
    // queued, then the work, in order.
    if (impl_->isDriven() && std::this_thread::get_id() == impl_->driver) {
        impl_->drain();
        const HoldQueue hold(impl_.get(), heldQueues);
        work();
        return;
    }
    // An idle serial queue runs the work on the calling thread, as if on
    // the queue: no hand-over to a worker and back.
    if (runHereIfIdle(work)) return;
    // Shared with the item, which notifies after letting go of the lock (a
    // caller woken while it is held would only wait for it again), when the
    // caller may have returned already.
    struct Completion {
        WexBase::UnfairLock lock;
        std::condition_variable_any finished;
        bool done WEX_GUARDED_BY(lock) = false;
    };
    const auto completion = std::make_shared<Completion>();
    std::exception_ptr failure;
    // The caller stays blocked until the item has run, so its chain outlives the item.
    const bool accepted = impl_->submit([&, completion, waiting = heldQueues] {
        try {
            const HoldQueue hold(impl_.get(), waiting);
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            WexBase::UnfairLockGuard guard(completion->lock);
            completion->done = true;
        }
        completion->finished.notify_one();
    });
    if (!accepted) throw QueueStoppedError(impl_->label);
    WexBase::UnfairUniqueLock lock(completion->lock);
    while (!completion->done) completion->finished.wait(lock);
    if (failure) std::rethrow_exception(failure);
}

WorkItem DispatchQueue::asyncAfter(Clock::Duration delay, std::function<void()> work) const {
    WorkItem item(std::move(work));
    asyncAfter(delay, item);
    return item;
}

void DispatchQueue::asyncAfter(Clock::Duration delay, const WorkItem& item) const {
    asyncAfter(clock().now() + delay, item);
}

void DispatchQueue::asyncAfter(Clock::TimePoint deadline, const WorkItem& item) const {
    if (item.isCancelled()) return;
    auto& state = *item.state_;
    // The timer holds this handle, so the queue stays alive until it fires.
    const auto timer = clock().schedule(deadline, [queue = *this, item] {
        {
            WexBase::UnfairLockGuard guard(item.state_->timerLock);
            item.state_->clock.reset();
            item.state_->timer = 0;
        }
        if (!item.isCancelled()) queue.async(item);
    });
    // Remembered for cancel(); an id of a timer that has fired already is
    // harmless there, and a cancel() that came first is caught up with here.
    {
        WexBase::UnfairLockGuard guard(state.timerLock);
        state.clock = clock();
        state.timer = timer;
    }
    if (item.isCancelled()) clock().cancel(timer);
}

bool DispatchQueue::runHereIfIdle(const std::function<void()>& work) const {
    if (!impl_->claimIdle()) return false;
    struct EndClaim {
        Impl& impl;
        ~EndClaim() { impl.endClaim(); }
    } end{*impl_};
    const HoldQueue hold(impl_.get(), heldQueues);
    work();
    return true;
}

void DispatchQueue::drain() const {
    if (impl_->isDriven()) impl_->drain();
}

bool DispatchQueue::isCurrent() const { return heldQueues != nullptr && heldQueues->queue == impl_.get(); }

namespace {

[[noreturn]] void stopAt(const char* file, int line, const std::string& what) {
    const std::string message = std::string(file) + ":" + std::to_string(line) + ": " + what + "\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message.data(), message.size());
    std::abort();
}

} // namespace

void detail::assertOnQueue(const DispatchQueue& queue, const char* file, int line) {
    if (queue.isCurrent()) return;
    stopAt(file, line, "not running on queue \"" + queue.label() + "\"");
}

void detail::stopWaitOnOwnQueue(const DispatchQueue& queue, const char* file, int line) {
    stopAt(file, line, "waits for queue \"" + queue.label() + "\" from that queue's own work");
}

} // namespace platform::dispatch
