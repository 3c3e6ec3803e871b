#pragma once

// A value that can be read and subscribed to.
//
// GUARANTEES
// - A subscriber gets the current value at once, on its own thread, then
//   every later value in order.
// - set() announces the new value to the subscribers before it stores it: a
//   receiver that reads value() meanwhile still sees the old one. Every
//   assignment is announced, also one equal to the value before.
// - set() and the first delivery of a new subscription never interleave, so
//   no subscriber gets an older value after a newer one. Receivers run inside
//   that ordering: they must not set the same Published value.
// - Only its owner writes it; any thread may read it and subscribe.
//
//   WexFoundation::Published<float> volume(0.0F);
//   auto token = volume.sink([](const float& value) { show(value); });   // show(0)
//   volume.set(0.5F);                                                     // show(0.5), then stored

#include "WexFoundation/Concurrency/Subject.hpp"

#include "WexBase/UnfairLock.hpp"

#include <memory>

namespace WexFoundation {

template <class T>
class Published : public Publisher<T> {
public:
    explicit Published(T initial = T{}) : Published(std::make_shared<Storage>(std::move(initial))) {}

    T value() const {
        WexBase::UnfairLockGuard guard(storage_->valueLock);
        return storage_->value;
    }

    void set(T value) {
        WexBase::UnfairLockGuard order(storage_->orderLock);
        storage_->changes.send(value);
        WexBase::UnfairLockGuard guard(storage_->valueLock);
        storage_->value = std::move(value);
    }

    Publisher<T> publisher() const { return *this; }

private:
    struct Storage {
        explicit Storage(T initial) : value(std::move(initial)) {}
        // Orders announcements against first deliveries.
        WexBase::UnfairLock orderLock;
        WexBase::UnfairLock valueLock;
        T value WEX_GUARDED_BY(valueLock);
        Subject<T> changes;
    };

    explicit Published(std::shared_ptr<Storage> storage)
        : Publisher<T>(Publisher<T>::deferred([storage](std::function<void(const T&)> receive) {
              WexBase::UnfairLockGuard order(storage->orderLock);
              Cancellable token = storage->changes.sink(receive);
              T current = [&] {
                  WexBase::UnfairLockGuard guard(storage->valueLock);
                  return storage->value;
              }();
              receive(current);
              return token;
          })),
          storage_(std::move(storage)) {}

    std::shared_ptr<Storage> storage_;
};

} // namespace WexFoundation
