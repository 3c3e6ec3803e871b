#include "WexFoundation/Concurrency/CoalescingExecutor.hpp"

namespace WexFoundation::detail {

using platform::dispatch::WorkItem;

CoalescingCore::CoalescingCore(platform::dispatch::DispatchQueue queue, Duration coalesceWait, Duration maxWait,
                               std::function<void()> runAction)
    : queue_(std::move(queue)), coalesceWait_(coalesceWait), maxWait_(maxWait), runAction_(std::move(runAction)) {}

// The last owner is gone, so nothing else touches the runs: give up their
// timers at once.
CoalescingCore::~CoalescingCore() { disarm(); }

void CoalescingCore::request(std::function<void()> mergeElement) {
    queue_.async([weakSelf = weak_from_this(), mergeElement = std::move(mergeElement)] {
        if (const auto self = weakSelf.lock()) self->merge(mergeElement);
    });
}

void CoalescingCore::merge(const std::function<void()>& mergeElement) {
    WEX_ASSERT_ON_QUEUE(queue_);
    mergeElement();
    burstOpen_ = true;
    const auto scheduledRun = [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) self->run();
    };
    if (afterCoalesceWait_) afterCoalesceWait_->cancel();
    afterCoalesceWait_ = queue_.asyncAfter(coalesceWait_, scheduledRun);
    // The maximum wait counts from the burst's first request.
    if (!afterMaxWait_) afterMaxWait_ = queue_.asyncAfter(maxWait_, scheduledRun);
}

void CoalescingCore::run() {
    WEX_ASSERT_ON_QUEUE(queue_);
    disarm();
    if (!burstOpen_) return;
    burstOpen_ = false;
    runAction_();
}

void CoalescingCore::cancel() {
    WEX_ASSERT_ON_QUEUE(queue_);
    disarm();
    burstOpen_ = false;
}

void CoalescingCore::disarm() {
    if (afterCoalesceWait_) afterCoalesceWait_->cancel();
    if (afterMaxWait_) afterMaxWait_->cancel();
    afterCoalesceWait_.reset();
    afterMaxWait_.reset();
}

} // namespace WexFoundation::detail
