#pragma once

// A value whose observers hear of each write that changes it, and of no
// other: writing an equal value stores it silently. Not locked: its owner
// confines it to one queue, where set() delivers synchronously.
//
//   ObservedValue<bool> activated{false};
//   auto token = activated.publisher().sink([](const bool& now) { ... });
//   activated.set(true);   // observers hear true
//   activated.set(true);   // nothing

#include "WexFoundation/Concurrency/Subject.hpp"

#include <utility>

namespace WexIMDClient {

template <class T>
class ObservedValue {
public:
    ObservedValue() = default;
    explicit ObservedValue(T initial) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    void set(T value) {
        const bool changed = !(value == value_);
        value_ = std::move(value);
        if (changed) changes_.send(value_);
    }
    WexFoundation::Publisher<T> publisher() const { return changes_.publisher(); }

private:
    T value_{};
    WexFoundation::Subject<T> changes_;
};

} // namespace WexIMDClient
