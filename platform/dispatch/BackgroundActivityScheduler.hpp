#pragma once

// A repeating background activity: work that should run about every
// `interval` seconds, on a clock that keeps counting while the computer
// sleeps, so that a firing that fell due during sleep runs on wake.
//
// GUARANTEES
// - After schedule(), the block is called on the scheduler's own serial queue
//   `interval` seconds later (within interval plus tolerance) and then every
//   `interval` seconds while `repeats` holds; without repeats, once.
// - The block gets a completion to call with finished or deferred. The next
//   firing never waits for it: a completion that never comes, or says
//   deferred, stops no later firing.
// - shouldDefer() tells a block whether the system would rather it waited
//   (the policy of Options; by default never). The block decides.
// - invalidate() (and destruction) stops every later firing; a block already
//   running finishes. schedule() after invalidate() does nothing.
// - Interval, tolerance, repeats and quality of service are read when
//   schedule() is called. Every operation may be called from any thread.
//
//   BackgroundActivityScheduler scheduler("org.example.Refresh");
//   scheduler.setInterval(30);
//   scheduler.setRepeats(true);
//   scheduler.schedule([](auto completion) { refresh(); completion(BackgroundActivityScheduler::Result::finished); });

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::dispatch {

class BackgroundActivityScheduler {
public:
    enum class Result { finished, deferred };
    using CompletionHandler = std::function<void(Result)>;
    using Block = std::function<void(CompletionHandler completion)>;

    struct Options {
        // The boot-time clock unless given (tests pass a ManualClock).
        std::optional<Clock> clock = std::nullopt;
        std::function<bool()> shouldDefer = [] { return false; };
        // Hears each result a block reports (diagnostics and tests).
        std::function<void(Result)> onCompletion = nullptr;
    };

    explicit BackgroundActivityScheduler(std::string identifier);
    BackgroundActivityScheduler(std::string identifier, Options options);
    ~BackgroundActivityScheduler();
    BackgroundActivityScheduler(const BackgroundActivityScheduler&) = delete;
    BackgroundActivityScheduler& operator=(const BackgroundActivityScheduler&) = delete;

    const std::string& identifier() const { return identifier_; }

    double interval() const;
    void setInterval(double seconds);
    double tolerance() const;
    void setTolerance(double seconds);
    bool repeats() const;
    void setRepeats(bool repeats);
    QualityOfService qualityOfService() const;
    void setQualityOfService(QualityOfService qualityOfService);

    void schedule(Block block);
    void invalidate();
    bool isInvalidated() const;
    bool shouldDefer() const { return shouldDefer_(); }

private:
    struct Shared;

    const std::string identifier_;
    const std::function<bool()> shouldDefer_;
    std::shared_ptr<Shared> shared_;
};

} // namespace platform::dispatch
