#include "WexFoundation/Concurrency/Subject.hpp"

#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <vector>

namespace WexFoundation::detail {

namespace {

struct Subscription {
    SubjectCore::Receiver receiver;
    std::atomic<bool> active{true};
};

} // namespace

struct SubjectCore::State {
    mutable WexBase::UnfairLock lock;
    std::vector<std::shared_ptr<Subscription>> subscriptions WEX_GUARDED_BY(lock);
};

SubjectCore::SubjectCore() : state_(std::make_unique<State>()) {}

SubjectCore::~SubjectCore() = default;

Cancellable SubjectCore::subscribe(Receiver receiver) {
    auto subscription = std::make_shared<Subscription>();
    subscription->receiver = std::move(receiver);
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        state_->subscriptions.push_back(subscription);
    }
    return Cancellable([weakCore = weak_from_this(), weakSubscription = std::weak_ptr(subscription)] {
        const auto subscription = weakSubscription.lock();
        if (!subscription) return;
        subscription->active = false;
        const auto core = weakCore.lock();
        if (!core) return;
        std::shared_ptr<Subscription> removed; // released outside the lock
        WexBase::UnfairLockGuard guard(core->state_->lock);
        auto& list = core->state_->subscriptions;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == subscription) {
                removed = std::move(*it);
                list.erase(it);
                break;
            }
        }
    });
}

void SubjectCore::send(const void* value) const {
    std::vector<std::shared_ptr<Subscription>> snapshot;
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        snapshot = state_->subscriptions;
    }
    for (const auto& subscription : snapshot) {
        if (subscription->active) subscription->receiver(value);
    }
}

} // namespace WexFoundation::detail
