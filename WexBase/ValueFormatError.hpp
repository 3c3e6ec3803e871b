#pragma once

// Thrown when a value tree cannot be read from, or written to, one of its
// stored forms (JSON, XML or binary property list). The description says
// which form and what was wrong.

#include "WexBase/Error.hpp"

namespace WexBase {

class ValueFormatError : public Error {
public:
    using Error::Error;
};

} // namespace WexBase
