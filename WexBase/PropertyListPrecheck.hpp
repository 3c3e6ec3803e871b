#pragma once

// Checks run on property-list bytes before libplist 2.2 parses them, for the
// inputs that make that library end the process instead of failing: nesting
// deep enough to exhaust the stack (its parsers recurse), cycles, and keys
// with NUL characters in binary lists (an assertion aborts). Input that is
// merely malformed passes here; libplist refuses it.

#include "WexBase/Data.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace WexBase::detail {

// Why the input must not reach libplist, or nullopt when it may.
std::optional<std::string> binaryPropertyListHazard(const Data& bytes, std::size_t maximumDepth);
std::optional<std::string> xmlPropertyListHazard(const Data& bytes, std::size_t maximumDepth);

} // namespace WexBase::detail
