/*
 * Queues events from test threads and feeds them to the callback on the thread inside run(). Each
 * queue entry is shared by sender and loop: run() stores the verdict and marks the entry done,
 * while deliver() and disableBySystem() sleep until they see that mark. One lock guards the queue,
 * the flags and the entries, and one condition variable wakes both sides. Stopping is final,
 * because stopped_ is never reset.
 */
#include "platform/inputtap/TestSupport/FakeEventTap.hpp"

namespace platform::inputtap {

struct FakeEventTap::Pending {
    TapEvent event;
    bool disables = false;
    bool done = false;
    // Stays empty when the tap stops before the entry is handled; deliver() then returns nullopt.
    std::optional<TapVerdict> verdict;
};

FakeEventTap::FakeEventTap(Callback callback) : callback_(std::move(callback)) {}

void FakeEventTap::run() {
    WexBase::UnfairUniqueLock lock(lock_);
    running_ = true;
    changed_.notify_all();
    for (;;) {
        while (!stopped_ && queue_.empty()) changed_.wait(lock);
        if (stopped_) break;
        const auto pending = queue_.front();
        queue_.pop_front();
        // Decided before enabled_ is cleared, so a disabling notice reaches the callback even if
        // the tap is already off, while a plain event then gets pass without a call.
        const bool examine = enabled_ || pending->disables;
        if (pending->disables) enabled_ = false;
        // The callback runs without the lock, so it can call setEnabled() or stop(), which take
        // it, and other threads can queue events meanwhile.
        lock.unlock();
        const TapVerdict verdict = examine ? callback_(pending->event) : TapVerdict::pass;
        lock.lock();
        pending->verdict = verdict;
        pending->done = true;
        changed_.notify_all();
    }
    running_ = false;
    // Whatever is still queued was never delivered.
    for (const auto& pending : queue_) pending->done = true;
    queue_.clear();
    changed_.notify_all();
}

void FakeEventTap::stop() {
    WexBase::UnfairLockGuard guard(lock_);
    stopped_ = true;
    changed_.notify_all();
}

void FakeEventTap::setEnabled(bool enabled) {
    WexBase::UnfairLockGuard guard(lock_);
    enabled_ = enabled;
    // Counts requests, not changes: enabling a tap that is already on adds one too.
    if (enabled) ++enableCount_;
}

void FakeEventTap::invalidate() {
    InvalidationCallback callback;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Later calls return here but are still counted: three calls leave the count at 3 and run
        // the callback once.
        if (invalidationCount_++ > 0) return;
        stopped_ = true;
        callback = onInvalidated_;
        changed_.notify_all();
    }
    // Called from a copy after the lock is released, so the callback may use the tap's own
    // methods.
    if (callback) callback(*this);
}

void FakeEventTap::setInvalidationCallback(InvalidationCallback callback) {
    WexBase::UnfairLockGuard guard(lock_);
    onInvalidated_ = std::move(callback);
}

std::shared_ptr<FakeEventTap::Pending> FakeEventTap::enqueue(const TapEvent& event, bool disables) {
    auto pending = std::make_shared<Pending>(Pending{.event = event, .disables = disables});
    WexBase::UnfairLockGuard guard(lock_);
    // After a stop no loop will finish a new entry, so it is marked done here; otherwise deliver()
    // would wait forever.
    if (stopped_) {
        pending->done = true;
        return pending;
    }
    queue_.push_back(pending);
    changed_.notify_all();
    return pending;
}

std::optional<TapVerdict> FakeEventTap::deliver(const TapEvent& event) {
    const auto pending = enqueue(event, false);
    WexBase::UnfairUniqueLock lock(lock_);
    while (!pending->done) changed_.wait(lock);
    return pending->verdict;
}

void FakeEventTap::post(const TapEvent& event) { enqueue(event, false); }

void FakeEventTap::disableBySystem(TapEventType type) {
    const auto pending = enqueue(TapEvent{.type = type}, true);
    WexBase::UnfairUniqueLock lock(lock_);
    while (!pending->done) changed_.wait(lock);
}

bool FakeEventTap::isEnabled() const {
    WexBase::UnfairLockGuard guard(lock_);
    return enabled_;
}

bool FakeEventTap::isRunning() const {
    WexBase::UnfairLockGuard guard(lock_);
    return running_;
}

int FakeEventTap::enableCount() const {
    WexBase::UnfairLockGuard guard(lock_);
    return enableCount_;
}

int FakeEventTap::invalidationCount() const {
    WexBase::UnfairLockGuard guard(lock_);
    return invalidationCount_;
}

FakeEventTapFactory::FakeEventTapFactory(std::set<TapPlacement> failing) : failing_(std::move(failing)) {}

std::shared_ptr<EventTap> FakeEventTapFactory::create(TapPlacement placement, EventTap::Callback callback) {
    WexBase::UnfairLockGuard guard(lock_);
    // Recorded before the refusal check, so a failing placement shows up in attempts() but adds
    // nothing to taps().
    attempts_.push_back(placement);
    if (failing_.count(placement) != 0) return nullptr;
    auto tap = std::make_shared<FakeEventTap>(std::move(callback));
    taps_.push_back(tap);
    return tap;
}

std::vector<std::shared_ptr<FakeEventTap>> FakeEventTapFactory::taps() const {
    WexBase::UnfairLockGuard guard(lock_);
    return taps_;
}

std::vector<TapPlacement> FakeEventTapFactory::attempts() const {
    WexBase::UnfairLockGuard guard(lock_);
    return attempts_;
}

} // namespace platform::inputtap
