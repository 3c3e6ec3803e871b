#pragma once

// A value that falls back to its resting value a fixed time after it was set.
//
// GUARANTEES
// - set() reports `set` (before the value changes), stores the value and
//   starts the full delay again, cancelling a pending one.
// - When the delay has passed, `timeout` is reported and the resting value
//   stored, even when the value rests already.
// - reset() on a resting value does nothing; otherwise it cancels the pending
//   time-out, reports `reset` and stores the resting value.
// - The time-out runs on the given queue, measured on that queue's clock. The
//   object takes no lock: use it from that (serial) queue only. A pending
//   time-out of a released object does nothing.
//
// EXAMPLE
//   auto showing = AutoReset<bool>::make(false, std::chrono::seconds(2), queue,
//                                        [](AutoReset<bool>::Event event) { ... });
//   showing->set();   // true now, false again two seconds later

#include "platform/dispatch/DispatchQueue.hpp"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace WexFoundation {

// The value a type rests at: false, or absent.
template <class Value>
struct AutoResettable;
template <>
struct AutoResettable<bool> {
    static bool autoResetValue() { return false; }
};
template <class Wrapped>
struct AutoResettable<std::optional<Wrapped>> {
    static std::optional<Wrapped> autoResetValue() { return std::nullopt; }
};

template <class Value>
class AutoReset : public std::enable_shared_from_this<AutoReset<Value>> {
public:
    enum class Event : std::uint8_t { set = 0, reset = 1, timeout = 2 };
    using EventHandler = std::function<void(Event)>;

    static std::shared_ptr<AutoReset> make(Value initial, platform::dispatch::Clock::Duration timeoutDelay,
                                           platform::dispatch::DispatchQueue queue, EventHandler eventHandler = {}) {
        return std::shared_ptr<AutoReset>(
            new AutoReset(std::move(initial), timeoutDelay, std::move(queue), std::move(eventHandler)));
    }

    const Value& wrappedValue() const { return value_; }
    // The object itself, for the owner of a field to reach set() and reset().
    std::shared_ptr<AutoReset> projectedValue() { return this->shared_from_this(); }

    void set(Value value) {
        WEX_ASSERT_ON_QUEUE(queue_);
        report(Event::set);
        if (timeoutWorkItem_) timeoutWorkItem_->cancel();
        timeoutWorkItem_.reset();
        value_ = std::move(value);
        std::weak_ptr<AutoReset> weak = this->shared_from_this();
        timeoutWorkItem_.emplace([weak] {
            const auto self = weak.lock();
            if (!self || !self->timeoutWorkItem_ || self->timeoutWorkItem_->isCancelled()) return;
            self->report(Event::timeout);
            self->value_ = AutoResettable<Value>::autoResetValue();
        });
        queue_.asyncAfter(timeoutDelay_, *timeoutWorkItem_);
    }
    void set()
        requires std::same_as<Value, bool>
    {
        set(true);
    }

    void reset() {
        WEX_ASSERT_ON_QUEUE(queue_);
        if (value_ == AutoResettable<Value>::autoResetValue()) return;
        if (timeoutWorkItem_) timeoutWorkItem_->cancel();
        timeoutWorkItem_.reset();
        report(Event::reset);
        value_ = AutoResettable<Value>::autoResetValue();
    }

private:
    AutoReset(Value initial, platform::dispatch::Clock::Duration timeoutDelay, platform::dispatch::DispatchQueue queue,
              EventHandler eventHandler)
        : value_(std::move(initial)),
          timeoutDelay_(timeoutDelay),
          queue_(std::move(queue)),
          eventHandler_(std::move(eventHandler)) {}

    void report(Event event) const {
        if (eventHandler_) eventHandler_(event);
    }

    Value value_;
    const platform::dispatch::Clock::Duration timeoutDelay_;
    const platform::dispatch::DispatchQueue queue_;
    const EventHandler eventHandler_;
    std::optional<platform::dispatch::WorkItem> timeoutWorkItem_;
};

} // namespace WexFoundation
