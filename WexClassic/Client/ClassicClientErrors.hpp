#pragma once

// The errors the classic client makes itself, in the Cocoa error domain
// (cocoaErrorDomain), the domain the classic service's callers match on.

#include "WexFoundation/Coding/CodableError.hpp"

#include <cstdint>

namespace WexClassic {

// The service refused a change or answered a code that names nothing.
inline constexpr std::int64_t replyInvalidErrorCode = 4101;
// The service has no profile of the device.
inline constexpr std::int64_t profileNotFoundErrorCode = 4865;

WexFoundation::CodableError replyInvalidError();
// Failure reason "Couldn't find profile for the specified device".
WexFoundation::CodableError profileNotFoundError();

} // namespace WexClassic
