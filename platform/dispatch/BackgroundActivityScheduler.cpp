/*
 * Runs a block on a queue after an interval, once or repeatedly, driven by one-shot timers that
 * are chained by hand. schedule() copies the settings and calls arm(), which asks the clock for a
 * timer; when that is due, fire() arms the next one if repeating and then queues the block. State
 * sits in a Shared object that timers and queued work reach through weak pointers, so pending work
 * does not keep it alive. Its lock guards the mutable fields and is released before calls to the
 * clock, the queue or the block.
 */
#include "platform/dispatch/BackgroundActivityScheduler.hpp"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::dispatch {

// What the timer holds: everything a firing needs, so that a firing after
// the scheduler has gone finds it invalidated and does nothing.
struct BackgroundActivityScheduler::Shared {
    Shared(Clock clock, std::string label, std::function<void(Result)> onCompletion)
        : clock(std::move(clock)), queue(std::move(label)), onCompletion(std::move(onCompletion)) {}

    const Clock clock;
    const DispatchQueue queue;
    const std::function<void(Result)> onCompletion;
    mutable WexBase::UnfairLock lock;
    double interval WEX_GUARDED_BY(lock) = 0;
    double tolerance WEX_GUARDED_BY(lock) = 0;
    bool repeats WEX_GUARDED_BY(lock) = false;
    QualityOfService qualityOfService WEX_GUARDED_BY(lock) = QualityOfService::background;
    // Goes from false to true only; every stage of a firing checks it again.
    bool invalidated WEX_GUARDED_BY(lock) = false;
    bool scheduled WEX_GUARDED_BY(lock) = false;
    std::optional<Clock::TimerId> timer WEX_GUARDED_BY(lock);

    // Converts seconds to whole nanoseconds, so 1.5 becomes 1,500,000,000. NaN, infinities and
    // negative values become 0 first, because converting a non-finite value to an integer is
    // undefined.
    static Clock::Duration duration(double seconds) {
        if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
        return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
    }

    // Arms the timer for deadline, unless invalidated. The clock may fire a
    // past deadline inside schedule(), so no lock is held around it.
    static void arm(const std::shared_ptr<Shared>& self, Clock::TimePoint deadline, Block block, double interval,
                    bool repeats) {
        {
            WexBase::UnfairLockGuard guard(self->lock);
            if (self->invalidated) return;
        }
        std::weak_ptr<Shared> weak = self;
        const auto timer = self->clock.schedule(deadline, [weak, deadline, block, interval, repeats] {
            if (const auto shared = weak.lock()) shared->fire(shared, deadline, block, interval, repeats);
        });
        WexBase::UnfairLockGuard guard(self->lock);
        // invalidate() may have run between the first check and this one, when no id was stored
        // for it to cancel, so the new timer is cancelled here instead.
        if (self->invalidated) {
            self->clock.cancel(timer);
        } else {
            self->timer = timer;
        }
    }

    void fire(const std::shared_ptr<Shared>& self, Clock::TimePoint deadline, const Block& block, double interval,
              bool repeats) {
        {
            WexBase::UnfairLockGuard guard(lock);
            if (invalidated) return;
            // Cleared before the next arm(), which stores a new id that a later reset would wipe
            // out.
            timer.reset();
        }
        // The next firing is armed before this one runs and never waits for
        // its completion. A zero interval repeats no faster than once a second.
        if (repeats) arm(self, deadline + step(interval), block, interval, repeats);
        std::weak_ptr<Shared> weak = self;
        queue.async([weak, block, interval, repeats] {
            const auto alive = weak.lock();
            // Checked again on the queue, since invalidate() may come after the work was queued.
            // The strong reference then keeps Shared alive while the block runs.
            if (!alive || alive->isInvalidated()) return;
            // A one-off activity that defers runs again an interval later.
            block([weak, block, interval, repeats](Result result) {
                const auto shared = weak.lock();
                if (!shared) return;
                if (shared->onCompletion) shared->onCompletion(result);
                if (repeats || result != Result::deferred) return;
                // Counts from the moment of the deferral, not from the old deadline: with interval
                // 30, deferring at 105 gives 135.
                arm(shared, shared->clock.now() + step(interval), block, interval, repeats);
            });
        });
    }

    bool isInvalidated() const {
        WexBase::UnfairLockGuard guard(lock);
        return invalidated;
    }

    // Raises the gap to at least one second: 0.25 gives 1 s, 30 stays 30 s.
    static Clock::Duration step(double interval) {
        return std::max<Clock::Duration>(duration(interval), std::chrono::seconds(1));
    }
};

// An empty shouldDefer is replaced, so calling it later cannot throw bad_function_call. Shared
// takes its label from identifier_, which must therefore stay declared before shared_.
BackgroundActivityScheduler::BackgroundActivityScheduler(std::string identifier, Options options)
    : identifier_(std::move(identifier)),
      shouldDefer_(options.shouldDefer ? std::move(options.shouldDefer) : [] { return false; }),
      shared_(std::make_shared<Shared>(options.clock ? *options.clock : Clock::boottime(), identifier_,
                                       std::move(options.onCompletion))) {}

BackgroundActivityScheduler::BackgroundActivityScheduler(std::string identifier)
    : BackgroundActivityScheduler(std::move(identifier), Options{}) {}

// Dropping shared_ alone would not be enough, as a running block may still hold a reference to it.
BackgroundActivityScheduler::~BackgroundActivityScheduler() { invalidate(); }

double BackgroundActivityScheduler::interval() const {
    WexBase::UnfairLockGuard guard(shared_->lock);
    return shared_->interval;
}
void BackgroundActivityScheduler::setInterval(double seconds) {
    WexBase::UnfairLockGuard guard(shared_->lock);
    shared_->interval = seconds;
}
double BackgroundActivityScheduler::tolerance() const {
    WexBase::UnfairLockGuard guard(shared_->lock);
    return shared_->tolerance;
}
void BackgroundActivityScheduler::setTolerance(double seconds) {
    WexBase::UnfairLockGuard guard(shared_->lock);
    shared_->tolerance = seconds;
}
bool BackgroundActivityScheduler::repeats() const {
    WexBase::UnfairLockGuard guard(shared_->lock);
    return shared_->repeats;
}
void BackgroundActivityScheduler::setRepeats(bool repeats) {
    WexBase::UnfairLockGuard guard(shared_->lock);
    shared_->repeats = repeats;
}
QualityOfService BackgroundActivityScheduler::qualityOfService() const {
    WexBase::UnfairLockGuard guard(shared_->lock);
    return shared_->qualityOfService;
}
void BackgroundActivityScheduler::setQualityOfService(QualityOfService qualityOfService) {
    WexBase::UnfairLockGuard guard(shared_->lock);
    shared_->qualityOfService = qualityOfService;
}

void BackgroundActivityScheduler::schedule(Block block) {
    double interval = 0;
    bool repeats = false;
    {
        WexBase::UnfairLockGuard guard(shared_->lock);
        // scheduled is never cleared, so a second call is ignored even after a one-off block has
        // run.
        if (shared_->invalidated || shared_->scheduled) return;
        shared_->scheduled = true;
        interval = shared_->interval;
        repeats = shared_->repeats;
    }
    // The first delay has no one-second minimum: interval 0 is due at once, and repeats follow a
    // second apart.
    Shared::arm(shared_, shared_->clock.now() + Shared::duration(interval), std::move(block), interval, repeats);
}

void BackgroundActivityScheduler::invalidate() {
    std::optional<Clock::TimerId> timer;
    {
        WexBase::UnfairLockGuard guard(shared_->lock);
        shared_->invalidated = true;
        // Taking the id out under the lock means that a repeated call finds nothing left to
        // cancel.
        timer = std::exchange(shared_->timer, std::nullopt);
    }
    if (timer) shared_->clock.cancel(*timer);
}

bool BackgroundActivityScheduler::isInvalidated() const {
    WexBase::UnfairLockGuard guard(shared_->lock);
    return shared_->invalidated;
}

} // namespace platform::dispatch
