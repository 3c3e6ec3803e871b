#pragma once

// A deferred, cancellable request that yields one value or one error.
// Nothing happens until subscribe(); each subscription performs its own
// request and ends in exactly one call of one handler, unless its token is
// cancelled first: cancelling ends the request, and nothing is delivered
// after cancel() returns (a delivery already running on another thread
// finishes).
//
//   auto token = client.fetchConfig().subscribe(
//       [](const Config& config) { apply(config); },
//       [](std::exception_ptr error) { show(error); });

#include "WexBase/Cancellable.hpp"

#include <exception>
#include <functional>
#include <utility>

namespace TellkitCore {

template <class T>
class OneShotResult {
public:
    using ValueHandler = std::function<void(const T&)>;
    using FailureHandler = std::function<void(std::exception_ptr)>;
    using Start = std::function<WexBase::Cancellable(ValueHandler, FailureHandler)>;

    explicit OneShotResult(Start start) : start_(std::move(start)) {}

    // A result that fails at subscription, on the subscribing thread.
    static OneShotResult failure(std::exception_ptr error) {
        return OneShotResult([error](ValueHandler, FailureHandler onFailure) {
            onFailure(error);
            return WexBase::Cancellable();
        });
    }

    [[nodiscard]] WexBase::Cancellable subscribe(ValueHandler onValue, FailureHandler onFailure) const {
        return start_(std::move(onValue), std::move(onFailure));
    }

private:
    Start start_;
};

} // namespace TellkitCore
