/*
 * Merges requests into one delayed call on a serial queue. The pending item is the memory of a
 * burst: request() arms one only when there is none, and the item clears it just before it calls
 * reload.
 */
#include "helper/Widgets/CoalescedWidgetReload.hpp"

#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <optional>

namespace WexloHelper {

struct CoalescedWidgetReload::State {
    explicit State(Options& options)
        : reload(std::move(options.reload)), coalescing(options.coalescing),
          queue(options.name, {.clock = options.clock}) {}

    const std::function<void()> reload;
    const std::chrono::milliseconds coalescing;
    platform::dispatch::DispatchQueue queue;
    WexBase::UnfairLock lock;
    std::optional<platform::dispatch::WorkItem> pending WEX_GUARDED_BY(lock);
    bool stopped WEX_GUARDED_BY(lock) = false;
};

CoalescedWidgetReload::CoalescedWidgetReload(Options options) : state_(std::make_shared<State>(options)) {}

CoalescedWidgetReload::~CoalescedWidgetReload() { stop(); }

void CoalescedWidgetReload::request() {
    WexBase::UnfairLockGuard guard(state_->lock);
    // With 250 ms, requests at 0, 100 and 240 ms give one send at about 250 ms; a request at 260
    // ms arms the next for about 510 ms.
    if (state_->stopped || state_->pending) return;
    // The state outlives its queue's work: stop() drains the queue before the state goes.
    state_->pending = state_->queue.asyncAfter(state_->coalescing, [state = state_.get()] {
        {
            WexBase::UnfairLockGuard sending(state->lock);
            // Cleared before the call, so a change that arrives while reload runs arms another
            // send and is not lost.
            state->pending.reset();
            // A cancel can come too late for an item that has begun; this check still stops it.
            if (state->stopped) return;
        }
        state->reload();
    });
}

void CoalescedWidgetReload::stop() {
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        if (state_->stopped) return;
        state_->stopped = true;
        if (state_->pending) state_->pending->cancel();
        state_->pending.reset();
    }
    // Outside the lock, because an item under way takes that lock: waiting for it while holding
    // the lock would deadlock.
    state_->queue.stop();
}

} // namespace WexloHelper
