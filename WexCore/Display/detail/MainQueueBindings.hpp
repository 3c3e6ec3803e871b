#pragma once

// Pieces the display controllers share for their bindings on the main queue.

#include "WexFoundation/Concurrency/PublisherOperators.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <memory>
#include <optional>
#include <type_traits>

namespace WexCore::detail {

// One field of a published value as a client changes it: the value current at
// subscription and repeats of the value before are left out.
template <class T, class Field, class F = std::invoke_result_t<Field, const T&>>
WexFoundation::Publisher<F> changedValues(WexFoundation::Publisher<T> source, Field field) {
    return WexFoundation::Publisher<F>::deferred([source, field](std::function<void(const F&)> receive) {
        auto previous = std::make_shared<std::optional<F>>();
        // A Published value delivers in order, one at a time: no lock needed.
        return source.sink([previous, field, receive = std::move(receive)](const T& value) {
            const F next = field(value);
            const bool first = !previous->has_value();
            if (!first && **previous == next) return;
            *previous = next;
            if (!first) receive(next);
        });
    });
}

template <class T, class Function>
WexBase::Cancellable sinkOnMain(WexFoundation::Publisher<T> source, Function function) {
    return WexFoundation::receiveOn(std::move(source), platform::dispatch::mainQueue()).sink(std::move(function));
}

} // namespace WexCore::detail
