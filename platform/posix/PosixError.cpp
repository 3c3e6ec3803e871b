#include "platform/posix/PosixError.hpp"

#include <system_error>

namespace platform::posix {

PosixError::PosixError(const std::string& what, int code)
    : Error(what + ": " + std::system_category().message(code)), code_(code) {}

} // namespace platform::posix
