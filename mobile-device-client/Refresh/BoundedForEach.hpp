#pragma once

// Runs a blocking body once for every item, at most `limit` at a time, as
// tasks on the shared pool, and returns when every body has ended. The first
// exception (in item order of the workers' finishing) is rethrown after all
// have ended; the remaining items still run.
//
//   boundedForEach(stubs, 4, [&](const Stub& stub) { read(stub); });

#include "WexFoundation/Concurrency/Task.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

namespace WexIMDClient {

template <class T, class F>
void boundedForEach(const std::vector<T>& items, std::size_t limit, F&& body) {
    if (items.empty()) return;
    std::atomic<std::size_t> next{0};
    const std::size_t workers = std::min(std::max<std::size_t>(limit, 1), items.size());
    std::vector<WexFoundation::Task<void>> tasks;
    tasks.reserve(workers);
    // Each worker takes the next item until none is left; the body and the
    // counter are referenced, which holds because every task is awaited below.
    for (std::size_t worker = 0; worker < workers; ++worker) {
        tasks.push_back(WexFoundation::Task<void>::start([&items, &next, &body] {
            std::exception_ptr failure;
            for (std::size_t index = next++; index < items.size(); index = next++) {
                try {
                    body(items[index]);
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                }
            }
            if (failure) std::rethrow_exception(failure);
        }));
    }
    std::exception_ptr first;
    for (const auto& task : tasks) {
        try {
            task.value();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

} // namespace WexIMDClient
