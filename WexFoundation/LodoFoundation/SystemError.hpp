#pragma once

// A failed system call as an error of the POSIX domain, with the operation,
// the path and the system's text in its description.

#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"

#include <string>
#include <string_view>

namespace LodoFoundation {

inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

WexFoundation::DomainError systemError(int errorNumber, std::string_view operation, std::string_view path = {});

} // namespace LodoFoundation
