#pragma once

// A reader-writer lock annotated for clang's thread-safety analysis: any
// number of readers at once, or one writer alone. Not recursive.
//
//   WexBase::ReadWriteLock lock_;
//   std::map<std::string, int> table_ WEX_GUARDED_BY(lock_);
//   int read(const std::string& key) const { WexBase::ReadGuard guard(lock_); return table_.at(key); }
//   void write(std::string key, int value) { WexBase::WriteGuard guard(lock_); table_[key] = value; }

#include "WexBase/ThreadAnnotations.hpp"

#include <shared_mutex>

namespace WexBase {

class WEX_CAPABILITY("mutex") ReadWriteLock {
public:
    ReadWriteLock() = default;
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void lock() WEX_ACQUIRE() { mutex_.lock(); }
    void unlock() WEX_RELEASE() { mutex_.unlock(); }
    void lock_shared() WEX_ACQUIRE_SHARED() { mutex_.lock_shared(); }
    void unlock_shared() WEX_RELEASE_SHARED() { mutex_.unlock_shared(); }

private:
    std::shared_mutex mutex_;
};

// Holds the lock shared (as a reader) for the guard's scope.
class WEX_SCOPED_CAPABILITY ReadGuard {
public:
    explicit ReadGuard(ReadWriteLock& lock) WEX_ACQUIRE_SHARED(lock) : lock_(lock) { lock_.lock_shared(); }
    ~ReadGuard() WEX_RELEASE_GENERIC() { lock_.unlock_shared(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    ReadWriteLock& lock_;
};

// Holds the lock exclusively (as the writer) for the guard's scope.
class WEX_SCOPED_CAPABILITY WriteGuard {
public:
    explicit WriteGuard(ReadWriteLock& lock) WEX_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~WriteGuard() WEX_RELEASE() { lock_.unlock(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

private:
    ReadWriteLock& lock_;
};

} // namespace WexBase
