#pragma once

// One value behind its own lock. Every access holds the lock; the lock is
// never held while calling out (withLock's body must not call handlers).
//
//   LockedState<int> count;
//   count.withLock([](int& value) { ++value; });

#include "WexBase/UnfairLock.hpp"

#include <utility>

namespace KeyInterceptor {

template <class T>
class LockedState {
public:
    explicit LockedState(T initial = T{}) : state(std::move(initial)) {}
    LockedState(const LockedState&) = delete;
    LockedState& operator=(const LockedState&) = delete;

    template <class Body>
    auto withLock(Body&& body) {
        WexBase::UnfairLockGuard guard(lock);
        return std::forward<Body>(body)(state);
    }
    T get() {
        WexBase::UnfairLockGuard guard(lock);
        return state;
    }
    void set(T value) {
        WexBase::UnfairLockGuard guard(lock);
        state = std::move(value);
    }

    WexBase::UnfairLock lock;
    T state WEX_GUARDED_BY(lock);
};

} // namespace KeyInterceptor
