#pragma once

// A stored value that publishes every new value to its subscribers.
//
// Guarantees:
// - Every write is sent, also when it equals the old value; subscribers get
//   only values written after they subscribed, synchronously on the writer's
//   thread.
// - modify() sends once when the change ends normally, nothing when it throws.
// - No locking of the value: one thread (or an outer lock) writes it.
// - Copies share the subscribers but each keeps its own value.
//
//   LodoFoundation::SubjectPublisher<int> level(0);
//   auto token = level.publisher().sink([](const int& value) { show(value); });
//   level.setValue(5);                                  // show(5)
//   level.modify([](int& value) { ++value; });           // show(6)

#include "WexFoundation/Concurrency/Subject.hpp"

namespace LodoFoundation {

template <class T>
class SubjectPublisher {
public:
    SubjectPublisher() = default;
    explicit SubjectPublisher(T value) : value_(std::move(value)) {}

    const T& value() const { return value_; }

    void setValue(T newValue) {
        value_ = std::move(newValue);
        subject_.send(value_);
    }

    template <class F>
    void modify(F&& change) {
        change(value_);
        subject_.send(value_);
    }

    WexFoundation::Publisher<T> publisher() const { return subject_.publisher(); }

private:
    WexFoundation::Subject<T> subject_;
    T value_{};
};

} // namespace LodoFoundation
