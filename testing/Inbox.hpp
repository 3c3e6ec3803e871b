#pragma once

// Collects values that other threads deliver, for tests of asynchronous code.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace WexTesting {

// Collects values from other threads; waits are bounded.
template <class T>
class Inbox {
public:
    void push(T value) {
        {
            std::lock_guard lock(mutex_);
            values_.push_back(std::move(value));
        }
        condition_.notify_all();
    }

    // The values once there are at least count of them (what there is after
    // the bound otherwise).
    std::vector<T> waitFor(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        condition_.wait_for(lock, bound, [&] { return values_.size() >= count; });
        return values_;
    }

    // The values once they satisfy done (what there is after the bound otherwise).
    template <class Predicate>
    std::vector<T> waitUntil(Predicate done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        condition_.wait_for(lock, bound, [&] { return done(values_); });
        return values_;
    }

    std::vector<T> values() {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<T> values_;
};

} // namespace WexTesting
