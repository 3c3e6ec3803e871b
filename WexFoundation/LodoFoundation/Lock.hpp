#pragma once

// A value behind a lock, read and replaced whole; copies share the value.
// Compound updates need WexFoundation::ThreadSafe::withLock.

#include "WexFoundation/Concurrency/ThreadSafe.hpp"

namespace LodoFoundation {

template <class T>
class Lock {
public:
    Lock() = default;
    explicit Lock(T value) : value_(std::move(value)) {}

    T value() const { return value_.value(); }
    void setValue(T newValue) const { value_.setValue(std::move(newValue)); }

private:
    WexFoundation::ThreadSafe<T> value_;
};

} // namespace LodoFoundation
