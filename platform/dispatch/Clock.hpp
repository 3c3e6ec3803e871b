#pragma once

// The time source of timers and time-outs, injectable so that tests advance
// time instead of sleeping.
//
// Guarantees:
// - A scheduled timer fires once, when now() has reached its deadline, unless
//   it was cancelled first. Timers of one clock fire in deadline order (equal
//   deadlines in scheduling order).
// - Real clocks fire on one timer thread per clock; ManualClock fires inside
//   advance(), on the thread that calls it. A fire function must be short: it
//   hands work to a queue or wakes a waiting thread.
//
//   platform::dispatch::ManualClock clock;
//   DispatchQueue queue("Saver", {.clock = &clock});
//   queue.asyncAfter(std::chrono::seconds(1), [] { save(); });
//   clock.advance(std::chrono::seconds(1));   // save() is now queued on `queue`

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace platform::dispatch {

// A clock is a handle: copies share one time source and its timers, and keep
// them alive. Whatever schedules on a clock holds a copy (not a reference), so
// a timer can be cancelled, and the time read, after the clock it came from
// has ended. The ManualClock a test makes ends with it: its pending timers are
// dropped, a fire in progress on another thread is waited for, and timers
// scheduled afterwards never fire.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::time_point<Clock, Duration>;
    using TimerId = std::uint64_t;

    // The time source behind the handles.
    class Source {
    public:
        virtual ~Source() = default;
        virtual TimePoint now() const = 0;
        virtual TimerId schedule(TimePoint deadline, std::function<void()> fire) = 0;
        virtual bool cancel(TimerId timer) = 0;
    };

    Clock(const Clock&) = default;
    Clock& operator=(const Clock&) = default;
    virtual ~Clock() = default;

    TimePoint now() const { return source_->now(); }
    // Arranges for `fire` to be called once now() >= deadline (at once when it
    // has passed already). The id is never 0.
    TimerId schedule(TimePoint deadline, std::function<void()> fire) const {
        return source_->schedule(deadline, std::move(fire));
    }
    // Forgets a timer that has not fired; false when it fired or was cancelled
    // already. The handle's methods are const: they change the shared source.
    bool cancel(TimerId timer) const { return source_->cancel(timer); }

    // Blocks the calling thread until now() >= deadline (true) or until `stop`
    // is requested (false, at once).
    bool sleepUntil(TimePoint deadline, std::stop_token stop = {}) const;
    bool sleepFor(Duration duration, std::stop_token stop = {}) const { return sleepUntil(now() + duration, stop); }

    // CLOCK_MONOTONIC: stands still while the computer sleeps.
    static Clock& steady();
    // CLOCK_BOOTTIME: keeps counting while the computer sleeps.
    static Clock& boottime();

protected:
    explicit Clock(std::shared_ptr<Source> source) : source_(std::move(source)) {}

    std::shared_ptr<Source> source_;
};

// A clock that moves only when told to. Starts at `start`. Not copyable: the
// object a test makes owns the clock's end; other holders copy it as a Clock.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{});
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
    // Ends the clock: pending timers are dropped (their functions destroyed
    // here), a fire in progress on another thread is waited for, and timers
    // scheduled later never fire. Copies still read the time and cancel.
    ~ManualClock() override;

    // Moves time forward by `duration`, stopping at each due deadline in turn
    // to fire its timer on the calling thread (timers scheduled by a fire
    // function fire too when they fall inside the interval).
    void advance(Duration duration);
    std::size_t pendingTimerCount() const;
    // Blocks until at least `count` timers are pending: lets a test wait until
    // another thread has armed its timer before advancing.
    void waitForPendingTimers(std::size_t count) const;

private:
    class Manual;
    Manual& manual() const;
};

} // namespace platform::dispatch
