#pragma once

// A one-consumer channel: a producer feeds values, the consumer takes them
// with next(), which blocks while none is waiting.
//
// Guarantees:
// - Values arrive in the order they were fed, subject to the buffering policy:
//   unbounded keeps every value; bufferingOldest(n) drops new values while n
//   wait; bufferingNewest(n) drops the oldest waiting value for a new one.
// - finish() ends the stream after the values already waiting; finish(error)
//   makes next() throw that error once they are taken.
// - The stream terminates when it is finished, when the consumer is destroyed,
//   or when next() sees its stop token requested (waiting values are then
//   dropped). The onTermination handler runs once, outside any lock, on the
//   thread that caused it; feeding a terminated stream reports `terminated`.
// - When the last copy of the Feed is destroyed the stream is finished.
//
//   auto [stream, feed] = WexFoundation::AsyncStream<int>::make();
//   feed.yield(1);
//   feed.finish();
//   while (auto value = stream.next(stopToken)) use(*value);

#include "WexBase/UnfairLock.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace WexFoundation {

struct BufferingPolicy {
    enum class Kind { unbounded, bufferingOldest, bufferingNewest };
    Kind kind = Kind::unbounded;
    std::size_t limit = 0;

    static BufferingPolicy unbounded() { return {}; }
    static BufferingPolicy bufferingOldest(std::size_t limit) { return {Kind::bufferingOldest, limit}; }
    static BufferingPolicy bufferingNewest(std::size_t limit) { return {Kind::bufferingNewest, limit}; }
    friend bool operator==(const BufferingPolicy&, const BufferingPolicy&) = default;
};

enum class YieldResult { enqueued, dropped, terminated };

template <class T>
class AsyncStream {
    struct State;

public:
    class Feed {
    public:
        YieldResult yield(T value) const { return owner_->state->yield(std::move(value)); }
        void finish() const { owner_->state->finish(nullptr); }
        void finish(std::exception_ptr error) const { owner_->state->finish(std::move(error)); }
        // Set before the stream is handed to its consumer.
        void onTermination(std::function<void()> handler) const { owner_->state->setOnTermination(std::move(handler)); }

    private:
        friend class AsyncStream;
        struct Owner {
            explicit Owner(std::shared_ptr<State> fed) : state(std::move(fed)) {}
            Owner(const Owner&) = delete;
            Owner& operator=(const Owner&) = delete;
            ~Owner() { state->finish(nullptr); }
            std::shared_ptr<State> state;
        };
        explicit Feed(std::shared_ptr<State> state) : owner_(std::make_shared<Owner>(std::move(state))) {}
        std::shared_ptr<Owner> owner_;
    };

    static std::pair<AsyncStream, Feed> make(BufferingPolicy policy = BufferingPolicy::unbounded()) {
        auto state = std::make_shared<State>();
        state->policy = policy;
        return {AsyncStream(state), Feed(state)};
    }

    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            if (state_) state_->terminate();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~AsyncStream() {
        if (state_) state_->terminate();
    }

    // The next value; none when the stream has ended or `stop` was requested.
    // Throws the error the stream was finished with, once.
    std::optional<T> next(std::stop_token stop = {}) { return state_->next(stop); }
    // A value already waiting, or none; never blocks and never ends the stream.
    std::optional<T> tryNext() { return state_->tryNext(); }

    // Blocking iteration: for (auto& value : stream) ...
    class Iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        T& operator*() { return *current_; }
        Iterator& operator++() {
            current_ = stream_->next();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return !current_; }

    private:
        friend class AsyncStream;
        explicit Iterator(AsyncStream* stream) : stream_(stream), current_(stream->next()) {}
        AsyncStream* stream_;
        std::optional<T> current_;
    };
    Iterator begin() { return Iterator(this); }
    std::default_sentinel_t end() { return {}; }

private:
    struct State {
        WexBase::UnfairLock lock;
        std::condition_variable_any changed;
        std::deque<T> buffer WEX_GUARDED_BY(lock);
        BufferingPolicy policy; // set before the stream is shared
        bool finished WEX_GUARDED_BY(lock) = false;
        bool terminated WEX_GUARDED_BY(lock) = false;
        std::exception_ptr error WEX_GUARDED_BY(lock);
        std::function<void()> onTermination WEX_GUARDED_BY(lock);

        YieldResult yield(T value) {
            WexBase::UnfairLockGuard guard(lock);
            if (finished || terminated) return YieldResult::terminated;
            auto result = YieldResult::enqueued;
            switch (policy.kind) {
            case BufferingPolicy::Kind::unbounded:
                buffer.push_back(std::move(value));
                break;
            case BufferingPolicy::Kind::bufferingOldest:
                if (buffer.size() >= policy.limit) return YieldResult::dropped;
                buffer.push_back(std::move(value));
                break;
            case BufferingPolicy::Kind::bufferingNewest:
                if (policy.limit == 0) return YieldResult::dropped;
                if (buffer.size() >= policy.limit) {
                    buffer.pop_front();
                    result = YieldResult::dropped;
                }
                buffer.push_back(std::move(value));
                break;
            }
            changed.notify_all();
            return result;
        }

        void finish(std::exception_ptr failure) {
            std::function<void()> handler;
            {
                WexBase::UnfairLockGuard guard(lock);
                if (finished || terminated) return;
                finished = true;
                error = std::move(failure);
                handler = std::exchange(onTermination, nullptr);
                changed.notify_all();
            }
            if (handler) handler();
        }

        void terminate() {
            std::function<void()> handler;
            std::deque<T> dropped;
            {
                WexBase::UnfairLockGuard guard(lock);
                if (terminated) return;
                terminated = true;
                dropped.swap(buffer);
                handler = std::exchange(onTermination, nullptr);
                changed.notify_all();
            }
            if (handler) handler();
        }

        void setOnTermination(std::function<void()> handler) {
            WexBase::UnfairLockGuard guard(lock);
            onTermination = std::move(handler);
        }

        std::optional<T> next(std::stop_token stop) {
            {
                WexBase::UnfairUniqueLock held(lock);
                changed.wait(held, stop, [&]() WEX_REQUIRES(lock) { return !buffer.empty() || finished || terminated; });
                if (!stop.stop_requested() && !terminated) {
                    if (!buffer.empty()) {
                        T value = std::move(buffer.front());
                        buffer.pop_front();
                        return value;
                    }
                    if (auto failure = std::exchange(error, nullptr)) std::rethrow_exception(failure);
                    return std::nullopt;
                }
            }
            terminate();
            return std::nullopt;
        }

        std::optional<T> tryNext() {
            WexBase::UnfairLockGuard held(lock);
            if (terminated || buffer.empty()) return std::nullopt;
            T value = std::move(buffer.front());
            buffer.pop_front();
            return value;
        }
    };

    explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace WexFoundation
