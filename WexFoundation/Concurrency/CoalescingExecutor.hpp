#pragma once

// Turns a burst of requests into one run of an action. Requests that arrive
// close together are merged; the action runs once with the merged element
// when no request has come for the quiet interval, or at the latest the
// maximum wait after the burst's first request.
//
// Guarantees:
// - execute() may be called from any thread and returns at once; merging,
//   timing and the action all happen on the given (serial) queue, timed on
//   the queue's clock.
// - combine(pending, next) merges in arrival order; a single request reaches
//   the action unchanged.
// - The action runs after the burst has been reset, so a request made inside
//   it opens a new burst.
// - Once the executor is destroyed, no further action runs; scheduled runs
//   and queued requests find it gone and do nothing.
//
//   WexFoundation::CoalescingExecutor<int> saver(queue, std::chrono::milliseconds(100), std::chrono::seconds(1),
//       [](int pending, int next) { return pending + next; },
//       [](int changes) { save(changes); });
//   saver.execute(1);

#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace WexFoundation {

namespace detail {

// Burst state and the two scheduled runs, kept on the queue.
class CoalescingCore : public std::enable_shared_from_this<CoalescingCore> {
public:
    using Duration = platform::dispatch::Clock::Duration;
    CoalescingCore(platform::dispatch::DispatchQueue queue, Duration coalesceWait, Duration maxWait,
                   std::function<void()> runAction);
    ~CoalescingCore();

    // Hops to the queue, applies `merge` there and (re)arms the runs.
    void request(std::function<void()> merge);
    // On the queue: forgets the burst without running the action.
    void cancel();

private:
    void merge(const std::function<void()>& mergeElement);
    void run();
    void disarm();

    platform::dispatch::DispatchQueue queue_;
    Duration coalesceWait_;
    Duration maxWait_;
    std::function<void()> runAction_;
    bool burstOpen_ = false;
    std::optional<platform::dispatch::WorkItem> afterCoalesceWait_;
    std::optional<platform::dispatch::WorkItem> afterMaxWait_;
};

} // namespace detail

template <class Element>
class CoalescingExecutor {
public:
    using Duration = platform::dispatch::Clock::Duration;
    using Combine = std::function<Element(Element pending, Element next)>;
    using Action = std::function<void(Element)>;

    CoalescingExecutor(platform::dispatch::DispatchQueue queue, Duration coalesceWait, Duration maxWait,
                       Combine combine, Action action)
        : state_(std::make_shared<State>(State{std::nullopt, std::move(combine), std::move(action)})),
          core_(std::make_shared<detail::CoalescingCore>(std::move(queue), coalesceWait, maxWait, [state = state_] {
              auto element = std::move(*state->pending);
              state->pending.reset();
              state->action(std::move(element));
          })) {}

    void execute(Element element) const {
        core_->request([state = state_, element = std::move(element)]() mutable {
            state->pending = state->pending ? state->combine(std::move(*state->pending), std::move(element))
                                            : std::move(element);
        });
    }

    // Called on the queue: drops the pending element without running the action.
    void cancel() const {
        core_->cancel();
        state_->pending.reset();
    }

private:
    struct State {
        std::optional<Element> pending;
        Combine combine;
        Action action;
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<detail::CoalescingCore> core_;
};

// The form without elements: the action learns only that requests came.
template <>
class CoalescingExecutor<void> {
public:
    using Duration = platform::dispatch::Clock::Duration;

    CoalescingExecutor(platform::dispatch::DispatchQueue queue, Duration coalesceWait, Duration maxWait,
                       std::function<void()> action)
        : core_(std::make_shared<detail::CoalescingCore>(std::move(queue), coalesceWait, maxWait, std::move(action))) {}

    void execute() const { core_->request([] {}); }
    void cancel() const { core_->cancel(); }

private:
    std::shared_ptr<detail::CoalescingCore> core_;
};

} // namespace WexFoundation
