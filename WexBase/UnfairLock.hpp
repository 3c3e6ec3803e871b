#pragma once

// A small non-recursive mutual-exclusion lock for very short critical
// sections, annotated for clang's thread-safety analysis. Waiters are not
// ordered. Locking it again on the thread that holds it is a programming error.
//
// It is a std::mutex with annotations. "Unfair" names the one thing it does
// not promise (that waiters get the lock in the order they asked); the name
// stays because every lock of the tree, and its WEX_GUARDED_BY annotations,
// spell it.
//
//   WexBase::UnfairLock lock_;
//   std::vector<int> items_ WEX_GUARDED_BY(lock_);
//   void add(int item) { WexBase::UnfairLockGuard guard(lock_); items_.push_back(item); }
//
// To wait for a condition, hold it with an UnfairUniqueLock and wait on a
// std::condition_variable_any, testing the condition in a loop (a predicate
// lambda is checked as a function of its own, without the lock):
//
//   WexBase::UnfairUniqueLock lock(lock_);
//   while (items_.empty()) itemArrived_.wait(lock);

#include "WexBase/ThreadAnnotations.hpp"

#include <mutex>

namespace WexBase {

class WEX_CAPABILITY("mutex") UnfairLock {
public:
    UnfairLock() = default;
    UnfairLock(const UnfairLock&) = delete;
    UnfairLock& operator=(const UnfairLock&) = delete;

    void lock() WEX_ACQUIRE() { mutex_.lock(); }
    void unlock() WEX_RELEASE() { mutex_.unlock(); }
    bool try_lock() WEX_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

    // The underlying mutex, for waiting on a std::condition_variable.
    std::mutex& native() { return mutex_; }

private:
    std::mutex mutex_;
};

// Holds the lock for the guard's scope.
class WEX_SCOPED_CAPABILITY UnfairLockGuard {
public:
    explicit UnfairLockGuard(UnfairLock& lock) WEX_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~UnfairLockGuard() WEX_RELEASE() { lock_.unlock(); }
    UnfairLockGuard(const UnfairLockGuard&) = delete;
    UnfairLockGuard& operator=(const UnfairLockGuard&) = delete;

private:
    UnfairLock& lock_;
};

// Holds the lock for the guard's scope like UnfairLockGuard, and may let it go
// and take it again within the scope: around a callback, or as the lock of a
// std::condition_variable_any wait.
class WEX_SCOPED_CAPABILITY UnfairUniqueLock {
public:
    explicit UnfairUniqueLock(UnfairLock& lock) WEX_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~UnfairUniqueLock() WEX_RELEASE() {
        if (owns_) lock_.unlock();
    }
    UnfairUniqueLock(const UnfairUniqueLock&) = delete;
    UnfairUniqueLock& operator=(const UnfairUniqueLock&) = delete;

    void lock() WEX_ACQUIRE() {
        lock_.lock();
        owns_ = true;
    }
    void unlock() WEX_RELEASE() {
        owns_ = false;
        lock_.unlock();
    }

private:
    UnfairLock& lock_;
    bool owns_ = true;
};

} // namespace WexBase
