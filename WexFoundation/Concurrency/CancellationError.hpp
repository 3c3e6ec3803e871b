#pragma once

// The errors of cancelled and timed-out work.

#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"

namespace WexFoundation {

// Work stopped because it was asked to stop.
class CancellationError : public Error {
public:
    CancellationError() : Error("The operation was cancelled.") {}
};

// Work did not finish within its time limit.
class TimeoutError : public Error {
public:
    TimeoutError() : Error("The operation timed out.") {}
};

} // namespace WexFoundation
