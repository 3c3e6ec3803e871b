#pragma once

// Blocking work started on the shared task pool, with cooperative
// cancellation through std::stop_token, and the retry and time-limit helpers.
//
// Guarantees:
// - start() hands the body to a bounded pool of worker threads and returns at
//   once. value() blocks until the body has finished and returns its result or
//   throws its exception; a body that no worker has taken yet runs on the
//   thread that waits for it, so waiting never starves the pool.
// - cancel() requests a stop; the body sees it on its stop_token and decides
//   how to end. Destroying a Task handle neither cancels nor waits.
// - A task runs with a priority (a hint): the one given, else that of the
//   task that started it (Task<>::currentPriority()).
//
//   auto task = WexFoundation::Task<int>::start([](std::stop_token stop) { return fetch(stop); });
//   task.cancel();
//   int result = task.value();    // blocks; throws what fetch() threw

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

namespace WexFoundation {

using TaskPriority = platform::dispatch::QualityOfService;

namespace detail {

// The part of a task that does not depend on its result type.
class TaskCore {
public:
    TaskCore(std::function<void(std::stop_token)> body, std::optional<TaskPriority> priority);
    ~TaskCore();

    // Hands the body to the pool.
    void start(const std::shared_ptr<TaskCore>& self);
    // Runs the body here unless a worker has taken it, then waits until it has
    // finished; rethrows its exception.
    void wait();
    void cancel();
    bool isCancelled() const;
    std::stop_token stopToken() const;

    static std::optional<TaskPriority> currentPriority();

private:
    void run();
    struct State;
    std::unique_ptr<State> state_;
};

// Calls f with the stop token when it takes one.
template <class F, class... Args>
decltype(auto) invokeWithStop(F& f, std::stop_token stop, Args&&... args) {
    if constexpr (std::is_invocable_v<F&, Args..., std::stop_token>) {
        return std::invoke(f, std::forward<Args>(args)..., stop);
    } else {
        return std::invoke(f, std::forward<Args>(args)...);
    }
}

// Runs `operation` as a task and returns when it has finished or, at the
// limit measured on `clock`, throws TimeoutError after asking it to stop.
void runWithTimeout(platform::dispatch::Clock::Duration limit, std::function<void(std::stop_token)> operation,
                    std::optional<TaskPriority> priority, platform::dispatch::Clock& clock);

} // namespace detail

template <class T = void>
class Task {
public:
    // `body` takes a std::stop_token, or nothing.
    template <class F>
    static Task start(F&& body, std::optional<TaskPriority> priority = std::nullopt) {
        auto result = std::make_shared<Storage>();
        auto callable = std::make_shared<std::decay_t<F>>(std::forward<F>(body));
        auto core = std::make_shared<detail::TaskCore>(
            [result, callable](std::stop_token stop) {
                if constexpr (std::is_void_v<T>) {
                    detail::invokeWithStop(*callable, stop);
                } else {
                    result->emplace(detail::invokeWithStop(*callable, stop));
                }
            },
            priority);
        core->start(core);
        return Task(std::move(core), std::move(result));
    }

    void cancel() const { core_->cancel(); }
    bool isCancelled() const { return core_->isCancelled(); }

    // Waits for the outcome: the result, or the body's exception.
    T value() const {
        core_->wait();
        if constexpr (!std::is_void_v<T>) return **result_;
    }

    // The priority of the task running on this thread; none outside tasks.
    static std::optional<TaskPriority> currentPriority() { return detail::TaskCore::currentPriority(); }

private:
    using Storage = std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>>;
    Task(std::shared_ptr<detail::TaskCore> core, std::shared_ptr<Storage> result)
        : core_(std::move(core)), result_(std::move(result)) {}

    std::shared_ptr<detail::TaskCore> core_;
    std::shared_ptr<Storage> result_;
};

// Runs `operation` (which may take a std::stop_token) and, when it throws,
// again after `delay` on `clock`, at most maxRetries more times (none when
// below 1). Throws the last error, or CancellationError when `stop` is
// requested during a pause.
template <class F>
auto retrying(int maxRetries, platform::dispatch::Clock::Duration delay, F&& operation, std::stop_token stop = {},
              platform::dispatch::Clock& clock = platform::dispatch::Clock::steady()) {
    const int allowed = std::max(0, maxRetries);
    for (int attempt = 0;; ++attempt) {
        try {
            return detail::invokeWithStop(operation, stop);
        } catch (...) {
            if (attempt == allowed) throw;
        }
        if (!clock.sleepFor(delay, stop)) throw CancellationError();
    }
}

// Runs `operation` (which may take a std::stop_token) as a task and returns
// its result or rethrows its error. At `limit` on `clock` the operation is
// asked to stop and the caller gets TimeoutError at once, even when the
// operation ignores the request (it then ends on its own and its result is
// dropped).
template <class F>
auto withTimeout(platform::dispatch::Clock::Duration limit, F&& operation,
                 std::optional<TaskPriority> priority = std::nullopt,
                 platform::dispatch::Clock& clock = platform::dispatch::Clock::steady()) {
    using R = decltype(detail::invokeWithStop(operation, std::stop_token()));
    auto callable = std::make_shared<std::decay_t<F>>(std::forward<F>(operation));
    if constexpr (std::is_void_v<R>) {
        detail::runWithTimeout(limit, [callable](std::stop_token stop) { detail::invokeWithStop(*callable, stop); },
                               priority, clock);
    } else {
        auto result = std::make_shared<std::optional<R>>();
        detail::runWithTimeout(
            limit, [callable, result](std::stop_token stop) { result->emplace(detail::invokeWithStop(*callable, stop)); },
            priority, clock);
        return std::move(**result);
    }
}

} // namespace WexFoundation
