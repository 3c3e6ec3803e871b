#pragma once

// Thrown by the defaults layer for a suite name that cannot name a file and
// for a suite file that cannot be read or written (the description says
// which file and why).

#include "WexBase/Error.hpp"

namespace platform::defaults {

class DefaultsError : public WexBase::Error {
public:
    using Error::Error;
};

} // namespace platform::defaults
