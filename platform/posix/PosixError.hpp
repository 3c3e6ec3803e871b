#pragma once

// Thrown by the POSIX layer when a system call fails: the description names
// what was being done and the system's text for the error; code() is errno.

#include "WexBase/Error.hpp"

#include <string>

namespace platform::posix {

class PosixError : public WexBase::Error {
public:
    PosixError(const std::string& what, int code);

    int code() const { return code_; }

private:
    int code_;
};

} // namespace platform::posix
