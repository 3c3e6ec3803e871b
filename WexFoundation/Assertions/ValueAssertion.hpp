#pragma once

// States that a value holds for as long as the assertion is valid, much as a
// power assertion keeps a machine awake while somebody holds it.
//
// GUARANTEES
// - An assertion is valid from construction and becomes invalid exactly once:
//   by invalidate(), by its time-out, or (when made so) by its end. The
//   handler runs once, with the flag of that first invalidation (true only
//   for the time-out); an invalidation and a time-out that meet call it once.
// - The handler runs outside the assertion's locks, on the thread that
//   invalidates: the caller of invalidate(), the time-out queue for a
//   time-out, the thread that lets go of the last reference for the end.
// - The time-out is measured on a clock that keeps counting while the
//   computer sleeps (CLOCK_BOOTTIME) unless another clock is given; it holds
//   the assertion only weakly, and invalidation cancels it.
// - Equality and hashing go by the value alone.
//
// EXAMPLE
//   auto assertion = ValueAssertion<std::string>::make("hud-hidden", "HUD", {
//       .timeout = std::chrono::seconds(5),
//       .invalidationHandler = [](const std::string& value, bool timedOut) { restore(value); },
//   });
//   assertion->invalidate();   // restore("hud-hidden") once

#include "WexFoundation/Concurrency/QueuePresets.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexBase/TypeName.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexFoundation {

template <class Value>
class ValueAssertion : public std::enable_shared_from_this<ValueAssertion<Value>> {
public:
    using Clock = platform::dispatch::Clock;
    using InvalidationHandler = std::function<void(const Value& value, bool timedOut)>;

    struct Options {
        // None: the assertion never times out.
        std::optional<Clock::Duration> timeout = std::nullopt;
        // Whether the end of the object invalidates it.
        bool invalidateOnDealloc = false;
        InvalidationHandler invalidationHandler = {};
        // The time-out's clock; Clock::boottime() when null. Copied: the holder keeps it alive.
        Clock* clock = nullptr;
        // Where a time-out invalidates; the shared utility queue when absent.
        std::optional<platform::dispatch::DispatchQueue> timeoutQueue = std::nullopt;
    };

    static std::shared_ptr<ValueAssertion> make(Value value, std::string label, Options options = {});
    ~ValueAssertion();
    ValueAssertion(const ValueAssertion&) = delete;
    ValueAssertion& operator=(const ValueAssertion&) = delete;

    const Value& value() const { return value_; }
    const std::string& label() const { return label_; }
    bool isValid() const { return isValid_.value(); }
    // The flag's lock box, for reading or changing it in one locked step.
    const ThreadSafe<bool>& isValidAccess() const { return isValid_; }

    // Invalidates with the time-out flag false.
    void invalidate() { invalidate(false); }

    // "ValueAssertion(<label> - 0x<16 lower-case hex digits of the address>)".
    std::string description() const {
        return fmt::format("ValueAssertion({} - 0x{:016x})", label_, reinterpret_cast<std::uintptr_t>(this));
    }

    friend bool operator==(const ValueAssertion& a, const ValueAssertion& b) { return a.value_ == b.value_; }

private:
    ValueAssertion(Value value, std::string label, Options options)
        : value_(std::move(value)),
          label_(std::move(label)),
          handler_(std::move(options.invalidationHandler)),
          invalidateOnDealloc_(options.invalidateOnDealloc),
          clock_(options.clock ? *options.clock : Clock::boottime()),
          log_(BuildIdentity::identifier("WexFoundation"), "ValueAssertion<" + WexBase::unqualifiedTypeName<Value>() + ">") {}

    void startTimeout(Clock::Duration timeout, std::optional<platform::dispatch::DispatchQueue> queue);
    void invalidate(bool timedOut);

    static std::string text(const Value& value) {
        if constexpr (fmt::is_formattable<Value>::value) {
            return fmt::format("{}", value);
        } else {
            return WexBase::unqualifiedTypeName<Value>();
        }
    }

    const Value value_;
    const std::string label_;
    const InvalidationHandler handler_;
    const bool invalidateOnDealloc_;
    Clock clock_;
    const platform::log::Logger log_;
    ThreadSafe<std::optional<Clock::TimerId>> timeoutTimer_;
    ThreadSafe<bool> isValid_{true};
};

template <class Value>
std::shared_ptr<ValueAssertion<Value>> ValueAssertion<Value>::make(Value value, std::string label, Options options) {
    const auto timeout = options.timeout;
    auto queue = std::move(options.timeoutQueue);
    std::shared_ptr<ValueAssertion> assertion(new ValueAssertion(std::move(value), std::move(label), std::move(options)));
    if (timeout) assertion->startTimeout(*timeout, std::move(queue));
    return assertion;
}

template <class Value>
void ValueAssertion<Value>::startTimeout(Clock::Duration timeout, std::optional<platform::dispatch::DispatchQueue> queue) {
    std::weak_ptr<ValueAssertion> weak = this->shared_from_this();
    const auto target = queue ? *queue : QueuePresets::utilityConcurrent();
    // The clock's fire function only hands the work to the queue.
    const auto timer = clock_.schedule(clock_.now() + timeout, [weak, target] {
        target.async([weak] {
            if (auto assertion = weak.lock()) assertion->invalidate(true);
        });
    });
    timeoutTimer_.setValue(timer);
}

template <class Value>
void ValueAssertion<Value>::invalidate(bool timedOut) {
    if (const auto timer = timeoutTimer_.withLock([](auto& slot) { return std::exchange(slot, std::nullopt); })) {
        clock_.cancel(*timer);
    }
    const bool wasValid = isValid_.withLock([](bool& valid) { return std::exchange(valid, false); });
    if (!wasValid) return;
    log_.debug((timedOut ? "TIMEOUT: " : "INVALIDATE: ") + text(value_));
    if (handler_) handler_(value_, timedOut);
}

template <class Value>
ValueAssertion<Value>::~ValueAssertion() {
    if (invalidateOnDealloc_) {
        invalidate(false);
    } else if (const auto timer = timeoutTimer_.value()) {
        // Nothing is told; a pending time-out only needs to stop.
        clock_.cancel(*timer);
    }
}

} // namespace WexFoundation

template <class Value>
struct std::hash<WexFoundation::ValueAssertion<Value>> {
    std::size_t operator()(const WexFoundation::ValueAssertion<Value>& assertion) const noexcept {
        return std::hash<Value>{}(assertion.value());
    }
};
