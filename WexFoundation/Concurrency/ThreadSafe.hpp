#pragma once

// One value behind a lock. Copies share the value and the lock, so a
// ThreadSafe member can be handed to other objects and threads.
//
// Guarantees:
// - value() returns a copy taken under the lock; setValue() replaces the
//   value under the lock.
// - withLock() runs its function with the value while holding the lock and
//   returns the function's result; an exception leaves the value as the
//   function left it and reaches the caller after the lock is released.
// - The lock is not recursive: a withLock() function must not touch the same
//   ThreadSafe again, and should do little work and never wait for another thread.
//
//   WexFoundation::ThreadSafe<std::map<std::string, int>> counts;
//   counts.withLock([](auto& map) { ++map["a"]; });   // compound updates go through withLock
//   auto snapshot = counts.value();

#include "WexFoundation/Base.hpp"
#include "WexBase/UnfairLock.hpp"

#include <memory>
#include <type_traits>
#include <utility>

namespace WexFoundation {

template <class T>
class ThreadSafe {
public:
    ThreadSafe() : box_(std::make_shared<Box>(T())) {}
    explicit ThreadSafe(T value) : box_(std::make_shared<Box>(std::move(value))) {}

    T value() const {
        WexBase::UnfairLockGuard guard(box_->lock);
        return box_->value;
    }

    void setValue(T newValue) const {
        WexBase::UnfairLockGuard guard(box_->lock);
        box_->value = std::move(newValue);
    }

    template <class F>
    std::invoke_result_t<F&, T&> withLock(F&& body) const {
        WexBase::UnfairLockGuard guard(box_->lock);
        return body(box_->value);
    }

private:
    struct Box {
        explicit Box(T initial) : value(std::move(initial)) {}
        WexBase::UnfairLock lock;
        T value WEX_GUARDED_BY(lock);
    };
    std::shared_ptr<Box> box_;
};

} // namespace WexFoundation
