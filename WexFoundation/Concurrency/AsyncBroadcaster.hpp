#pragma once

// Fans values out to any number of subscribers, each with its own AsyncStream.
//
// Guarantees:
// - A subscriber gets the values sent after it subscribed (nothing is
//   replayed), in the order one sender sent them; a subscription racing with
//   a send may or may not get that value.
// - yield() hands the value to every subscriber's feed and returns; it never
//   waits for consumers. A subscriber whose consumer has gone is removed.
// - finish() ends every stream (after the values already waiting in it) and
//   refuses later subscribers (their streams end at once) and values. The
//   last handle's release finishes the broadcaster too.
// - Feeds are handed values and ended outside the lock, so a consumer's
//   termination never runs inside a locked section.
//
//   WexFoundation::AsyncBroadcaster<Event> events;
//   auto stream = events.subscribe();
//   events.yield(event);
//   while (auto next = stream.next(stop)) handle(*next);

#include "WexFoundation/Concurrency/AsyncStream.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace WexFoundation {

template <class T>
class AsyncBroadcaster {
public:
    AsyncBroadcaster() : core_(std::make_shared<Core>()) {}

    // The stream is the subscription: destroying it removes the subscriber.
    [[nodiscard]] AsyncStream<T> subscribe(BufferingPolicy policy = BufferingPolicy::unbounded()) const {
        auto made = AsyncStream<T>::make(policy);
        const auto& feed = made.second;
        const auto id = core_->state.withLock([](State& state) { return ++state.lastId; });
        feed.onTermination([weakCore = std::weak_ptr<Core>(core_), id] {
            if (const auto core = weakCore.lock()) core->remove({id});
        });
        const bool registered = core_->state.withLock([&](State& state) {
            if (state.isFinished) return false;
            state.subscribers.emplace(id, feed);
            return true;
        });
        if (!registered) feed.finish();
        return std::move(made.first);
    }

    void yield(const T& value) const {
        const auto subscribers = core_->state.withLock([](const State& state) {
            return state.isFinished ? Subscribers() : state.subscribers;
        });
        std::vector<std::uint64_t> ended;
        for (const auto& [id, feed] : subscribers) {
            if (feed.yield(value) == YieldResult::terminated) ended.push_back(id);
        }
        if (!ended.empty()) core_->remove(ended);
    }

    void finish() const { core_->finish(); }

    // Forwards every value of `source` from a task; when the source ends, the
    // broadcaster finishes. When it throws, the task ends with that error and
    // the broadcaster stays open. Cancelling the task ends the source's next().
    Task<void> connect(AsyncStream<T> source) const {
        auto shared = std::make_shared<AsyncStream<T>>(std::move(source));
        return Task<void>::start([self = *this, shared](std::stop_token stop) {
            while (auto value = shared->next(stop)) self.yield(*value);
            self.finish();
        });
    }

    std::size_t subscriberCount() const {
        return core_->state.withLock([](const State& state) { return state.subscribers.size(); });
    }
    bool isFinished() const {
        return core_->state.withLock([](const State& state) { return state.isFinished; });
    }

private:
    using Subscribers = std::map<std::uint64_t, typename AsyncStream<T>::Feed>;
    struct State {
        Subscribers subscribers;
        bool isFinished = false;
        std::uint64_t lastId = 0;
    };
    struct Core {
        ThreadSafe<State> state;

        // Feeds leave the map under the lock and are released after it.
        void remove(const std::vector<std::uint64_t>& ids) {
            Subscribers removed;
            state.withLock([&](State& current) {
                for (const auto id : ids) {
                    if (auto node = current.subscribers.extract(id)) removed.insert(std::move(node));
                }
            });
        }

        void finish() {
            auto feeds = state.withLock([](State& current) {
                if (current.isFinished) return Subscribers();
                current.isFinished = true;
                return std::exchange(current.subscribers, Subscribers());
            });
            for (const auto& [id, feed] : feeds) feed.finish();
        }

        ~Core() { finish(); }
    };

    std::shared_ptr<Core> core_;
};

} // namespace WexFoundation
