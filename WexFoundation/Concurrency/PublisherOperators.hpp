#pragma once

// Operators over publishers: each returns a publisher whose every subscriber
// gets its own chain, connected to the source when it subscribes and ended by
// its token.
//
// GUARANTEES
// - removeDuplicates: passes a value unless it equals the one passed before.
// - combineLatest: once both sources have given a value, every value of
//   either gives the pair of the latest two.
// - receiveOn: delivers each value on the queue, in order; nothing starts
//   after the token ends.
// - debounce: a value reaches the subscriber, on the queue, once no newer one
//   has come for the interval; a burst gives its last value only.
// - throttleLatest: the first value passes at once, then at most one value
//   per interval, the latest of that interval, each on the queue.
// - collectByTimeOrCount: gathers values, in order, into batches delivered on
//   the queue: at once when a batch reaches count values, else interval after
//   its first value arrived. No batch is empty; an idle source arms no timer.
// Timed operators measure on the queue's clock (a ManualClock in tests).
//
//   auto pairs = receiveOn(removeDuplicates(combineLatest(volume.publisher(), muted.publisher())), mainQueue());
//   auto token = pairs.sink([](const std::pair<float, bool>& pair) { report(pair); });

#include "WexFoundation/Concurrency/CoalescingExecutor.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"

#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace WexFoundation {

namespace detail {
// A flag shared by a subscription's parts: false once its token has ended.
using LiveFlag = std::shared_ptr<std::atomic<bool>>;
inline LiveFlag makeLiveFlag() { return std::make_shared<std::atomic<bool>>(true); }
inline Cancellable endingBoth(LiveFlag live, Cancellable upstream) {
    return Cancellable([live = std::move(live), upstream = std::make_shared<Cancellable>(std::move(upstream))] {
        live->store(false);
        upstream->cancel();
    });
}
} // namespace detail

template <class T>
Publisher<T> removeDuplicates(Publisher<T> source) {
    return Publisher<T>::deferred([source](std::function<void(const T&)> receive) {
        struct Last {
            WexBase::UnfairLock lock;
            std::optional<T> value WEX_GUARDED_BY(lock);
        };
        auto last = std::make_shared<Last>();
        return source.sink([last, receive = std::move(receive)](const T& value) {
            {
                WexBase::UnfairLockGuard guard(last->lock);
                // Compared through the engaged optional: for an optional T, a
                // first empty value must not equal "no value seen yet".
                if (last->value && *last->value == value) return;
                last->value = value;
            }
            receive(value);
        });
    });
}

template <class A, class B>
Publisher<std::pair<A, B>> combineLatest(Publisher<A> first, Publisher<B> second) {
    using Pair = std::pair<A, B>;
    return Publisher<Pair>::deferred([first, second](std::function<void(const Pair&)> receive) {
        struct Latest {
            WexBase::UnfairLock lock;
            std::optional<A> a WEX_GUARDED_BY(lock);
            std::optional<B> b WEX_GUARDED_BY(lock);
        };
        auto latest = std::make_shared<Latest>();
        auto shared = std::make_shared<std::function<void(const Pair&)>>(std::move(receive));
        auto tokens = std::make_shared<std::vector<Cancellable>>();
        first.sink([latest, shared](const A& value) {
                 std::optional<Pair> pair;
                 {
                     WexBase::UnfairLockGuard guard(latest->lock);
                     latest->a = value;
                     if (latest->b) pair.emplace(*latest->a, *latest->b);
                 }
                 if (pair) (*shared)(*pair);
             })
            .store(*tokens);
        second.sink([latest, shared](const B& value) {
                  std::optional<Pair> pair;
                  {
                      WexBase::UnfairLockGuard guard(latest->lock);
                      latest->b = value;
                      if (latest->a) pair.emplace(*latest->a, *latest->b);
                  }
                  if (pair) (*shared)(*pair);
              })
            .store(*tokens);
        return Cancellable([tokens] { tokens->clear(); });
    });
}

template <class T>
Publisher<T> receiveOn(Publisher<T> source, platform::dispatch::DispatchQueue queue) {
    return Publisher<T>::deferred([source, queue](std::function<void(const T&)> receive) {
        auto live = detail::makeLiveFlag();
        auto upstream = source.sink([live, queue, receive = std::move(receive)](const T& value) {
            queue.async([live, receive, value] {
                if (live->load()) receive(value);
            });
        });
        return detail::endingBoth(live, std::move(upstream));
    });
}

template <class T>
Publisher<T> debounce(Publisher<T> source, platform::dispatch::Clock::Duration interval,
                      platform::dispatch::DispatchQueue queue) {
    return Publisher<T>::deferred([source, interval, queue](std::function<void(const T&)> receive) {
        auto live = detail::makeLiveFlag();
        // No maximum wait: a burst that never pauses is never delivered.
        constexpr auto kNoMaximum = std::chrono::hours(24 * 365 * 100);
        auto executor = std::make_shared<CoalescingExecutor<T>>(
            queue, interval, kNoMaximum, [](T, T next) { return next; },
            [live, receive = std::move(receive)](T value) {
                if (live->load()) receive(value);
            });
        auto upstream = source.sink([executor](const T& value) { executor->execute(value); });
        return detail::endingBoth(live, std::move(upstream));
    });
}

template <class T>
Publisher<T> throttleLatest(Publisher<T> source, platform::dispatch::Clock::Duration interval,
                            platform::dispatch::DispatchQueue queue) {
    return Publisher<T>::deferred([source, interval, queue](std::function<void(const T&)> receive) {
        // Touched on the queue only.
        struct Window : std::enable_shared_from_this<Window> {
            Window(platform::dispatch::DispatchQueue queue, platform::dispatch::Clock::Duration interval,
                   std::function<void(const T&)> receive)
                : queue(std::move(queue)), interval(interval), receive(std::move(receive)) {}
            platform::dispatch::DispatchQueue queue;
            platform::dispatch::Clock::Duration interval;
            std::function<void(const T&)> receive;
            detail::LiveFlag live = detail::makeLiveFlag();
            bool open = false;
            std::optional<T> pending;

            void arrive(const T& value) {
                if (open) {
                    pending = value;
                    return;
                }
                emit(value);
            }
            void emit(const T& value) {
                open = true;
                if (live->load()) receive(value);
                queue.asyncAfter(interval, [weak = this->weak_from_this()] {
                    if (auto window = weak.lock()) window->close();
                });
            }
            void close() {
                open = false;
                if (pending) {
                    T value = std::move(*pending);
                    pending.reset();
                    emit(value);
                }
            }
        };
        auto window = std::make_shared<Window>(queue, interval, std::move(receive));
        auto upstream = source.sink([window, queue](const T& value) {
            queue.async([window, value] { window->arrive(value); });
        });
        return detail::endingBoth(window->live, std::move(upstream));
    });
}

template <class T>
Publisher<std::vector<T>> collectByTimeOrCount(Publisher<T> source, platform::dispatch::Clock::Duration interval,
                                               std::size_t count, platform::dispatch::DispatchQueue queue) {
    using Batch = std::vector<T>;
    return Publisher<Batch>::deferred([source, interval, count, queue](std::function<void(const Batch&)> receive) {
        // Touched on the queue only.
        struct Collector : std::enable_shared_from_this<Collector> {
            Collector(platform::dispatch::DispatchQueue queue, platform::dispatch::Clock::Duration interval,
                      std::size_t count, std::function<void(const Batch&)> receive)
                : queue(std::move(queue)), interval(interval), count(count), receive(std::move(receive)) {}
            platform::dispatch::DispatchQueue queue;
            platform::dispatch::Clock::Duration interval;
            std::size_t count;
            std::function<void(const Batch&)> receive;
            detail::LiveFlag live = detail::makeLiveFlag();
            Batch pending;
            std::optional<platform::dispatch::WorkItem> timer;

            void arrive(T value) {
                pending.push_back(std::move(value));
                if (pending.size() >= count) return deliver();
                if (pending.size() == 1) {
                    timer = queue.asyncAfter(interval, [weak = this->weak_from_this()] {
                        if (auto collector = weak.lock()) collector->deliver();
                    });
                }
            }
            void deliver() {
                if (timer) timer->cancel();
                timer.reset();
                if (pending.empty()) return;
                Batch batch = std::exchange(pending, {});
                if (live->load()) receive(batch);
            }
        };
        auto collector = std::make_shared<Collector>(queue, interval, count == 0 ? 1 : count, std::move(receive));
        auto upstream = source.sink([collector, queue](const T& value) {
            queue.async([collector, value] { collector->arrive(value); });
        });
        return detail::endingBoth(collector->live, std::move(upstream));
    });
}

} // namespace WexFoundation
