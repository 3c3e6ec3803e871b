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

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::time_point<Clock, Duration>;
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    // Arranges for `fire` to be called once now() >= deadline (at once when it
    // has passed already). The id is never 0.
    virtual TimerId schedule(TimePoint deadline, std::function<void()> fire) = 0;
    // Forgets a timer that has not fired; false when it fired or was cancelled already.
    virtual bool cancel(TimerId timer) = 0;

    // Blocks the calling thread until now() >= deadline (true) or until `stop`
    // is requested (false, at once).
    bool sleepUntil(TimePoint deadline, std::stop_token stop = {});
    bool sleepFor(Duration duration, std::stop_token stop = {}) { return sleepUntil(now() + duration, stop); }

    // CLOCK_MONOTONIC: stands still while the computer sleeps.
    static Clock& steady();
    // CLOCK_BOOTTIME: keeps counting while the computer sleeps.
    static Clock& boottime();
};

// A clock that moves only when told to. Starts at `start`.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{});
    ~ManualClock() override;

    TimePoint now() const override;
    TimerId schedule(TimePoint deadline, std::function<void()> fire) override;
    bool cancel(TimerId timer) override;

    // Moves time forward by `duration`, stopping at each due deadline in turn
    // to fire its timer on the calling thread (timers scheduled by a fire
    // function fire too when they fall inside the interval).
    void advance(Duration duration);
    std::size_t pendingTimerCount() const;
    // Blocks until at least `count` timers are pending: lets a test wait until
    // another thread has armed its timer before advancing.
    void waitForPendingTimers(std::size_t count) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::dispatch
