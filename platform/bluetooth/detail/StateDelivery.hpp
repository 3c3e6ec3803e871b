#pragma once

// A value with observers, delivered through one queue: each change is queued
// when it is made and observers get the changes in that order, each once,
// from one thread at a time. A new observer gets the value current when it
// subscribed, then every later change. The thread that makes a change or
// subscribes delivers what is queued, and waits for a delivery running on
// another thread to get past its own; a call from inside a delivery only
// queues, and the delivering loop reaches it when the callback returns (no
// lock is taken twice on one thread).
//
//   StateDelivery<CentralState> state(CentralState::unknown);
//   auto token = state.observe([](const CentralState& s) { ... }); // current value, now
//   if (state.update(CentralState::poweredOn)) state.deliver();

#include "platform/bluetooth/detail/Subscribers.hpp"

#include "WexBase/UnfairLock.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>

namespace platform::bluetooth::detail {

template <class T>
class StateDelivery {
public:
    explicit StateDelivery(T initial) : current_(std::move(initial)) {}

    T current() const {
        WexBase::UnfairLockGuard guard(lock_);
        return current_;
    }

    // Makes value current; true (and queued for every observer) when it
    // differs from the current one. deliver() sends it.
    bool update(T value) {
        WexBase::UnfairLockGuard guard(lock_);
        if (current_ == value) return false;
        current_ = value;
        queue_.push_back({std::move(value), nullptr});
        ++queued_;
        return true;
    }

    // Sends everything queued so far before returning (or, inside a
    // delivery, once the delivering loop gets there).
    void deliver() {
        std::uint64_t upTo = 0;
        {
            WexBase::UnfairLockGuard guard(lock_);
            upTo = queued_;
        }
        drain(upTo);
    }

    WexBase::Cancellable observe(std::function<void(const T&)> handler) {
        // Set by the delivering loop when it reaches this observer's first
        // value: changes queued before it are not this observer's.
        auto started = std::make_shared<bool>(false);
        const void* identity = started.get();
        auto token = observers_.add([started, identity, handler = std::move(handler)](const Delivery& delivery) {
            if (delivery.only == nullptr) {
                if (*started) handler(delivery.value);
            } else if (delivery.only == identity) {
                *started = true;
                handler(delivery.value);
            }
        });
        std::uint64_t upTo = 0;
        {
            WexBase::UnfairLockGuard guard(lock_);
            queue_.push_back({current_, identity});
            upTo = ++queued_;
        }
        drain(upTo);
        return token;
    }

private:
    struct Delivery {
        T value;
        // Null: for every observer; else only for the one just subscribed.
        const void* only;
    };

    // Delivers until the item numbered upTo has been delivered, or leaves
    // that to the thread delivering already.
    void drain(std::uint64_t upTo) {
        WexBase::UnfairUniqueLock held(lock_);
        if (deliverer_ == std::this_thread::get_id()) return; // inside a callback: the loop below gets there
        while (deliverer_ != std::thread::id{} && delivered_ < upTo) progressed_.wait(held);
        if (delivered_ >= upTo) return;
        deliverer_ = std::this_thread::get_id();
        while (!queue_.empty()) {
            auto delivery = std::move(queue_.front());
            queue_.pop_front();
            held.unlock();
            try {
                observers_.send(delivery);
            } catch (...) {
                held.lock();
                deliverer_ = std::thread::id{};
                progressed_.notify_all();
                throw;
            }
            held.lock();
            ++delivered_;
            progressed_.notify_all();
        }
        deliverer_ = std::thread::id{};
        progressed_.notify_all();
    }

    mutable WexBase::UnfairLock lock_;
    std::condition_variable_any progressed_;
    T current_ WEX_GUARDED_BY(lock_);
    std::deque<Delivery> queue_ WEX_GUARDED_BY(lock_);
    std::uint64_t queued_ WEX_GUARDED_BY(lock_) = 0;
    std::uint64_t delivered_ WEX_GUARDED_BY(lock_) = 0;
    std::thread::id deliverer_ WEX_GUARDED_BY(lock_);
    Subscribers<Delivery> observers_;
};

} // namespace platform::bluetooth::detail
