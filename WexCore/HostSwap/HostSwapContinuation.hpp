#pragma once

// One suspended Host Swap caller: a thread blocks in wait() until some other
// thread resumes it once; later resumes are ignored. A value given before
// wait() is kept and returned at once. Never wait on the main queue: the
// resumes of Host Swap come through it.

#include "WexBase/UnfairLock.hpp"

#include <condition_variable>
#include <optional>

namespace WexCore {

template <class T>
class HostSwapContinuation {
public:
    // True when this call gave the result; false when one was given before.
    bool resume(T value) {
        {
            WexBase::UnfairLockGuard guard(lock_);
            if (result_) return false;
            result_.emplace(std::move(value));
        }
        resumed_.notify_all();
        return true;
    }

    T wait() {
        WexBase::UnfairUniqueLock lock(lock_);
        while (!result_) resumed_.wait(lock);
        return *result_;
    }

private:
    mutable WexBase::UnfairLock lock_;
    std::condition_variable_any resumed_;
    std::optional<T> result_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore
