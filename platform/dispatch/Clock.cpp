#include "platform/dispatch/Clock.hpp"

#include "WexBase/UnfairLock.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <thread>
#include <time.h>
#include <unordered_map>

namespace platform::dispatch {

namespace {

// Timers ordered by deadline, then by id (the scheduling order).
class TimerTable {
public:
    using TimePoint = Clock::TimePoint;
    using TimerId = Clock::TimerId;

    // An id that no timer of the table will have.
    TimerId reserveId() { return ++lastId_; }

    TimerId add(TimePoint deadline, std::function<void()> fire) {
        const TimerId id = reserveId();
        byDeadline_.emplace(Key{deadline, id}, std::move(fire));
        deadlines_.emplace(id, deadline);
        return id;
    }

    bool remove(TimerId id) {
        const auto found = deadlines_.find(id);
        if (found == deadlines_.end()) return false;
        byDeadline_.erase(Key{found->second, id});
        deadlines_.erase(found);
        return true;
    }

    bool empty() const { return byDeadline_.empty(); }
    std::size_t size() const { return byDeadline_.size(); }
    TimePoint firstDeadline() const { return byDeadline_.begin()->first.first; }

    // Removes and returns the earliest timer's function.
    std::function<void()> takeFirst() {
        auto first = byDeadline_.begin();
        auto fire = std::move(first->second);
        deadlines_.erase(first->first.second);
        byDeadline_.erase(first);
        return fire;
    }

private:
    using Key = std::pair<TimePoint, TimerId>;
    std::map<Key, std::function<void()>> byDeadline_;
    std::unordered_map<TimerId, TimePoint> deadlines_;
    TimerId lastId_ = 0;
};

void fireSafely(const std::function<void()>& fire) {
    try {
        fire();
    } catch (...) {
        // A fire function only hands work on; nothing it throws may stop the timers.
    }
}

// A clock read with clock_gettime, with one timer thread started at the first
// timer. The process-wide instances are never destroyed, so the thread is
// detached and lives as long as the process.
class RealClock final : public Clock {
public:
    explicit RealClock(clockid_t id) : id_(id) {}

    TimePoint now() const override {
        timespec time{};
        ::clock_gettime(id_, &time);
        return TimePoint(std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec));
    }

    TimerId schedule(TimePoint deadline, std::function<void()> fire) override {
        WexBase::UnfairLockGuard guard(lock_);
        if (!threadStarted_) {
            std::thread([this] { run(); }).detach();
            threadStarted_ = true;
        }
        const auto id = timers_.add(deadline, std::move(fire));
        changed_.notify_one();
        return id;
    }

    bool cancel(TimerId timer) override {
        WexBase::UnfairLockGuard guard(lock_);
        return timers_.remove(timer);
    }

private:
    void run() {
        WexBase::UnfairUniqueLock held(lock_);
        for (;;) {
            if (timers_.empty()) {
                changed_.wait(held);
                continue;
            }
            const auto remaining = timers_.firstDeadline() - now();
            if (remaining <= Duration::zero()) {
                auto fire = timers_.takeFirst();
                held.unlock();
                fireSafely(fire);
                held.lock();
                continue;
            }
            // The condition variable waits on CLOCK_MONOTONIC, which stands
            // still during system sleep; waking at least once a second keeps a
            // CLOCK_BOOTTIME deadline late by at most that much after a resume.
            const Duration slice = id_ == CLOCK_BOOTTIME ? std::min<Duration>(remaining, std::chrono::seconds(1))
                                                         : remaining;
            changed_.wait_for(held, slice);
        }
    }

    const clockid_t id_;
    WexBase::UnfairLock lock_;
    std::condition_variable_any changed_;
    TimerTable timers_ WEX_GUARDED_BY(lock_);
    bool threadStarted_ WEX_GUARDED_BY(lock_) = false;
};

} // namespace

bool Clock::sleepUntil(TimePoint deadline, std::stop_token stop) {
    struct Wait {
        WexBase::UnfairLock lock;
        std::condition_variable_any wake;
        bool reached WEX_GUARDED_BY(lock) = false;
    };
    if (stop.stop_requested()) return false;
    auto wait = std::make_shared<Wait>();
    const TimerId timer = schedule(deadline, [wait] {
        WexBase::UnfairLockGuard guard(wait->lock);
        wait->reached = true;
        wait->wake.notify_all();
    });
    bool reached = false;
    {
        WexBase::UnfairUniqueLock lock(wait->lock);
        // The wait calls its predicate with the lock held.
        reached = wait->wake.wait(lock, stop, [&]() WEX_REQUIRES(wait->lock) { return wait->reached; });
    }
    if (!reached) cancel(timer);
    return reached;
}

Clock& Clock::steady() {
    static auto* clock = new RealClock(CLOCK_MONOTONIC);
    return *clock;
}

Clock& Clock::boottime() {
    static auto* clock = new RealClock(CLOCK_BOOTTIME);
    return *clock;
}

struct ManualClock::State {
    mutable WexBase::UnfairLock lock;
    mutable std::condition_variable_any changed;
    TimePoint now WEX_GUARDED_BY(lock);
    TimerTable timers WEX_GUARDED_BY(lock);
};

ManualClock::ManualClock(TimePoint start) : state_(std::make_unique<State>()) {
    WexBase::UnfairLockGuard guard(state_->lock);
    state_->now = start;
}

ManualClock::~ManualClock() = default;

Clock::TimePoint ManualClock::now() const {
    WexBase::UnfairLockGuard guard(state_->lock);
    return state_->now;
}

Clock::TimerId ManualClock::schedule(TimePoint deadline, std::function<void()> fire) {
    WexBase::UnfairUniqueLock held(state_->lock);
    if (deadline <= state_->now) {
        // Already due: fire at once, as a real clock's timer thread would.
        const auto id = state_->timers.reserveId();
        held.unlock();
        fireSafely(fire);
        return id;
    }
    const auto id = state_->timers.add(deadline, std::move(fire));
    state_->changed.notify_all();
    return id;
}

bool ManualClock::cancel(TimerId timer) {
    // An owner that outlives the clock (a test's objects ended after its
    // clock) cancels its timer from its own end: nothing is left to cancel.
    if (!state_) return false;
    WexBase::UnfairLockGuard guard(state_->lock);
    const bool removed = state_->timers.remove(timer);
    if (removed) state_->changed.notify_all();
    return removed;
}

void ManualClock::advance(Duration duration) {
    WexBase::UnfairUniqueLock held(state_->lock);
    const TimePoint target = state_->now + duration;
    while (!state_->timers.empty() && state_->timers.firstDeadline() <= target) {
        state_->now = std::max(state_->now, state_->timers.firstDeadline());
        auto fire = state_->timers.takeFirst();
        state_->changed.notify_all();
        held.unlock();
        fireSafely(fire);
        held.lock();
    }
    state_->now = std::max(state_->now, target);
}

std::size_t ManualClock::pendingTimerCount() const {
    WexBase::UnfairLockGuard guard(state_->lock);
    return state_->timers.size();
}

void ManualClock::waitForPendingTimers(std::size_t count) const {
    WexBase::UnfairUniqueLock held(state_->lock);
    while (state_->timers.size() < count) state_->changed.wait(held);
}

} // namespace platform::dispatch
