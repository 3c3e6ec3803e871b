/*
 * Runs posted closures and timers on one thread. Callers add to the queues in a shared State under
 * its mutex and wake the thread, whose loop takes out one item, runs it unlocked and looks again.
 * The thread holds its own reference to State, so the loop can finish even after the EventThread
 * object is gone.
 */
#include "platform/xpc/detail/EventThread.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace platform::xpc::detail {

using Clock = std::chrono::steady_clock;

struct EventThread::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    // Keyed by (due time, identifier): earliest first, ties in posting order.
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> timers;
    // Maps an identifier to its due time, so that cancel can rebuild the key of timers. Both maps
    // must gain and lose entries together.
    std::map<std::uint64_t, Clock::time_point> timerDue;
    std::uint64_t nextTimer = 1;
    bool stopping = false;

    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            std::function<void()> next;
            // Posted work goes first: a timer that is due waits until this queue is empty.
            if (!work.empty()) {
                next = std::move(work.front());
                work.pop_front();
            } else if (!timers.empty() && timers.begin()->first.first <= Clock::now()) {
                const auto first = timers.begin();
                next = std::move(first->second);
                timerDue.erase(first->first.second);
                timers.erase(first);
            } else if (!timers.empty()) {
                wake.wait_until(lock, timers.begin()->first.first);
                continue;
            } else {
                wake.wait(lock);
                continue;
            }
            lock.unlock();
            next();
            // Destroys the closure while the mutex is free, since its captures may post from their
            // destructors and the mutex is not recursive.
            next = nullptr;
            lock.lock();
        }
        // Work that never ran is released outside the lock: it may own objects
        // whose destruction posts again.
        auto dropped = std::move(work);
        auto droppedTimers = std::move(timers);
        lock.unlock();
    }
};

EventThread::EventThread(const std::string& name) : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { state->run(); });
    // Thread names are limited to 15 characters.
    pthread_setname_np(thread_.native_handle(), name.substr(0, 15).c_str());
}

EventThread::~EventThread() {
    stop();
    if (!thread_.joinable()) return;
    // Work that releases the last reference runs this destructor on the thread itself, and a
    // thread cannot join itself.
    if (isCurrent()) thread_.detach();
    else thread_.join();
}

void EventThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->work.push_back(std::move(work));
    }
    state_->wake.notify_one();
}

std::uint64_t EventThread::postAfter(Clock::duration delay, std::function<void()> work) {
    std::uint64_t identifier;
    {
        std::lock_guard lock(state_->mutex);
        identifier = state_->nextTimer++;
        // The identifier is returned even though nothing was scheduled; cancelling it does
        // nothing.
        if (state_->stopping) return identifier;
        const auto due = Clock::now() + delay;
        state_->timers.emplace(std::make_pair(due, identifier), std::move(work));
        state_->timerDue.emplace(identifier, due);
    }
    state_->wake.notify_one();
    return identifier;
}

// A timer already taken out to run is no longer found, so this neither stops it nor waits for it.
void EventThread::cancel(std::uint64_t identifier) {
    std::lock_guard lock(state_->mutex);
    const auto due = state_->timerDue.find(identifier);
    if (due == state_->timerDue.end()) return;
    state_->timers.erase(std::make_pair(due->second, identifier));
    state_->timerDue.erase(due);
}

void EventThread::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
}

} // namespace platform::xpc::detail
