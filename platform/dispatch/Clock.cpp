#include "platform/dispatch/Clock.hpp"

#include "WexBase/UnfairLock.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <thread>
#include <time.h>
#include <unordered_map>
#include <vector>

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

    // Removes every timer, returning their functions; ids stay unique.
    std::vector<std::function<void()>> takeAll() {
        std::vector<std::function<void()>> all;
        for (auto& [key, fire] : byDeadline_) all.push_back(std::move(fire));
        byDeadline_.clear();
        deadlines_.clear();
        return all;
    }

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
class RealClock final : public Clock::Source {
public:
    using TimePoint = Clock::TimePoint;
    using TimerId = Clock::TimerId;
    using Duration = Clock::Duration;

    explicit RealClock(clockid_t id) : id_(id) {}

    TimePoint now() const override {
        timespec time{};
        ::clock_gettime(id_, &time);
        return TimePoint(std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec));
    }

    TimerId schedule(TimePoint deadline, std::function<void()> fire) override {
        TimerId id = 0;
        bool first = false;
        {
            WexBase::UnfairLockGuard guard(lock_);
            if (!threadStarted_) {
                std::thread([this] { run(); }).detach();
                threadStarted_ = true;
            }
            // The timer thread sleeps until the first deadline: only a new
            // first one needs it awake (most timers are time-outs far off).
            first = timers_.empty() || deadline < timers_.firstDeadline();
            id = timers_.add(deadline, std::move(fire));
        }
        // Outside the lock, which the woken thread takes at once.
        if (first) changed_.notify_one();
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

bool Clock::sleepUntil(TimePoint deadline, std::stop_token stop) const {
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

namespace {
// The process-wide clocks are never destroyed: their timer threads are detached.
class RealClockHandle final : public Clock {
public:
    explicit RealClockHandle(clockid_t id) : Clock(std::make_shared<RealClock>(id)) {}
};
} // namespace

Clock& Clock::steady() {
    static auto* clock = new RealClockHandle(CLOCK_MONOTONIC);
    return *clock;
}

Clock& Clock::boottime() {
    static auto* clock = new RealClockHandle(CLOCK_BOOTTIME);
    return *clock;
}

class ManualClock::Manual final : public Clock::Source {
public:
    explicit Manual(TimePoint start) {
        WexBase::UnfairLockGuard guard(lock_);
        now_ = start;
    }

    TimePoint now() const override {
        WexBase::UnfairLockGuard guard(lock_);
        return now_;
    }

    TimerId schedule(TimePoint deadline, std::function<void()> fire) override {
        WexBase::UnfairUniqueLock held(lock_);
        if (ended_) return timers_.reserveId();
        if (deadline <= now_) {
            // Already due: fire at once, as a real clock's timer thread would.
            const auto id = timers_.reserveId();
            beginFiring();
            held.unlock();
            fireSafely(fire);
            fire = nullptr;
            held.lock();
            finishFiring();
            return id;
        }
        const auto id = timers_.add(deadline, std::move(fire));
        changed_.notify_all();
        return id;
    }

    bool cancel(TimerId timer) override {
        WexBase::UnfairLockGuard guard(lock_);
        const bool removed = timers_.remove(timer);
        if (removed) changed_.notify_all();
        return removed;
    }

    void advance(Duration duration) {
        WexBase::UnfairUniqueLock held(lock_);
        const TimePoint target = now_ + duration;
        while (!ended_ && !timers_.empty() && timers_.firstDeadline() <= target) {
            now_ = std::max(now_, timers_.firstDeadline());
            auto fire = timers_.takeFirst();
            beginFiring();
            changed_.notify_all();
            held.unlock();
            fireSafely(fire);
            fire = nullptr;
            held.lock();
            finishFiring();
        }
        now_ = std::max(now_, target);
    }

    std::size_t pendingTimerCount() const {
        WexBase::UnfairLockGuard guard(lock_);
        return timers_.size();
    }

    void waitForPendingTimers(std::size_t count) const {
        WexBase::UnfairUniqueLock held(lock_);
        while (!ended_ && timers_.size() < count) changed_.wait(held);
    }

    // Drops every pending timer and waits until no fire runs on another
    // thread; from then on nothing fires. A fire function that ends the clock
    // itself is not waited for (it would wait for itself).
    void end() {
        std::vector<std::function<void()>> dropped;
        {
            WexBase::UnfairUniqueLock held(lock_);
            ended_ = true;
            changed_.notify_all();
            dropped = timers_.takeAll();
            while (firingElsewhere()) changed_.wait(held);
        }
        // The timers' functions are destroyed here, outside the lock: they may
        // own objects whose ends cancel timers of this clock.
    }

private:
    void beginFiring() WEX_REQUIRES(lock_) { firing_.push_back(std::this_thread::get_id()); }

    void finishFiring() WEX_REQUIRES(lock_) {
        firing_.erase(std::find(firing_.begin(), firing_.end(), std::this_thread::get_id()));
        changed_.notify_all();
    }

    bool firingElsewhere() const WEX_REQUIRES(lock_) {
        const auto self = std::this_thread::get_id();
        return std::any_of(firing_.begin(), firing_.end(), [&](std::thread::id thread) { return thread != self; });
    }

    mutable WexBase::UnfairLock lock_;
    mutable std::condition_variable_any changed_;
    TimePoint now_ WEX_GUARDED_BY(lock_);
    TimerTable timers_ WEX_GUARDED_BY(lock_);
    bool ended_ WEX_GUARDED_BY(lock_) = false;
    // The threads running a fire function of this clock now.
    std::vector<std::thread::id> firing_ WEX_GUARDED_BY(lock_);
};

ManualClock::ManualClock(TimePoint start) : Clock(std::make_shared<Manual>(start)) {}

ManualClock::~ManualClock() { manual().end(); }

ManualClock::Manual& ManualClock::manual() const { return static_cast<Manual&>(*source_); }

void ManualClock::advance(Duration duration) {
    // Held for the call: the clock may end on another thread meanwhile.
    const auto source = source_;
    static_cast<Manual&>(*source).advance(duration);
}

std::size_t ManualClock::pendingTimerCount() const { return manual().pendingTimerCount(); }

void ManualClock::waitForPendingTimers(std::size_t count) const { manual().waitForPendingTimers(count); }

} // namespace platform::dispatch
