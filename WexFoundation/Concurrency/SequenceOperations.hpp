#pragma once

// Applying a blocking callback to every element of a sequence, one after
// another on the calling thread (async*) or all at once as tasks
// (concurrent*).
//
// Guarantees:
// - async*: each callback finishes before the next element is taken; the
//   first exception stops the walk and reaches the caller; results keep the
//   input order.
// - concurrentForEach: one task per element, all started before any is
//   awaited. On the first failure (in time) the other callbacks are asked to
//   stop; the call returns only after every callback has finished and then
//   rethrows that first failure. A callback may take a std::stop_token, which
//   is also requested when `parent` is.
// - concurrentMap family: one independent task per element; results in input
//   order. A failure is rethrown as soon as it is reached in input order; the
//   tasks not yet reached keep running and their results are dropped.
// - Tasks run with the given priority, else with the caller's.
//
//   auto sizes = WexFoundation::concurrentMap(paths, [](const Path& path) { return fileSize(path); });

#include "WexFoundation/Concurrency/Task.hpp"

#include "WexBase/UnfairLock.hpp"

#include <iterator>
#include <optional>
#include <ranges>
#include <vector>

namespace WexFoundation {

template <std::ranges::input_range R, class F>
void asyncForEach(R&& sequence, F&& callback) {
    for (auto&& element : sequence) callback(element);
}

template <std::ranges::input_range R, class F>
auto asyncMap(R&& sequence, F&& callback) {
    using U = std::decay_t<std::invoke_result_t<F&, std::ranges::range_reference_t<R>>>;
    std::vector<U> results;
    for (auto&& element : sequence) results.push_back(callback(element));
    return results;
}

// The callback returns a std::optional; absent results are left out.
template <std::ranges::input_range R, class F>
auto asyncCompactMap(R&& sequence, F&& callback) {
    using U = typename std::decay_t<std::invoke_result_t<F&, std::ranges::range_reference_t<R>>>::value_type;
    std::vector<U> results;
    for (auto&& element : sequence) {
        if (auto result = callback(element)) results.push_back(std::move(*result));
    }
    return results;
}

// The callback returns a sequence; its values are appended in their order.
template <std::ranges::input_range R, class F>
auto asyncFlatMap(R&& sequence, F&& callback) {
    using Inner = std::decay_t<std::invoke_result_t<F&, std::ranges::range_reference_t<R>>>;
    std::vector<std::ranges::range_value_t<Inner>> results;
    for (auto&& element : sequence) {
        auto inner = callback(element);
        for (auto&& value : inner) results.push_back(std::move(value));
    }
    return results;
}

template <std::ranges::input_range R, class F>
void concurrentForEach(R&& sequence, F&& callback, std::optional<TaskPriority> priority = std::nullopt,
                       std::stop_token parent = {}) {
    using E = std::ranges::range_value_t<R>;
    struct Group {
        std::stop_source stop;
        WexBase::UnfairLock lock;
        std::exception_ptr firstFailure WEX_GUARDED_BY(lock);
    };
    auto group = std::make_shared<Group>();
    std::stop_callback link(parent, [group] { group->stop.request_stop(); });
    std::vector<Task<void>> tasks;
    for (auto&& element : sequence) {
        tasks.push_back(Task<void>::start(
            [group, &callback, element = E(element)]() mutable {
                try {
                    detail::invokeWithStop(callback, group->stop.get_token(), element);
                } catch (...) {
                    {
                        WexBase::UnfairLockGuard guard(group->lock);
                        if (!group->firstFailure) group->firstFailure = std::current_exception();
                    }
                    group->stop.request_stop();
                }
            },
            priority));
    }
    for (const auto& task : tasks) task.value();
    WexBase::UnfairLockGuard guard(group->lock);
    if (group->firstFailure) std::rethrow_exception(group->firstFailure);
}

namespace detail {

// Starts one independent task per element; the tasks share the callback, so
// they may outlive the call.
template <class R, class F>
auto startEach(R&& sequence, F&& callback, std::optional<TaskPriority> priority) {
    using E = std::ranges::range_value_t<R>;
    using U = std::invoke_result_t<std::decay_t<F>&, E&>;
    auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(callback));
    std::vector<Task<U>> tasks;
    if constexpr (std::ranges::sized_range<R>) tasks.reserve(std::ranges::size(sequence));
    for (auto&& element : sequence) {
        tasks.push_back(Task<U>::start([shared, element = E(element)]() mutable { return (*shared)(element); }, priority));
    }
    return tasks;
}

} // namespace detail

template <std::ranges::input_range R, class F>
auto concurrentMap(R&& sequence, F&& callback, std::optional<TaskPriority> priority = std::nullopt) {
    return asyncMap(detail::startEach(sequence, std::forward<F>(callback), priority),
                    [](const auto& task) { return task.value(); });
}

template <std::ranges::input_range R, class F>
auto concurrentCompactMap(R&& sequence, F&& callback, std::optional<TaskPriority> priority = std::nullopt) {
    return asyncCompactMap(detail::startEach(sequence, std::forward<F>(callback), priority),
                           [](const auto& task) { return task.value(); });
}

template <std::ranges::input_range R, class F>
auto concurrentFlatMap(R&& sequence, F&& callback, std::optional<TaskPriority> priority = std::nullopt) {
    return asyncFlatMap(detail::startEach(sequence, std::forward<F>(callback), priority),
                        [](const auto& task) { return task.value(); });
}

} // namespace WexFoundation
