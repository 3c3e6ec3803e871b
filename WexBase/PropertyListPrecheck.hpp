#pragma once

// The check run on XML property-list bytes before libplist 2.2 parses them,
// for the input that makes that library end the process instead of failing:
// nesting deep enough to exhaust the stack (its parser recurses). Input that
// is merely malformed passes here; libplist refuses it. (Binary lists are
// read by our own reader, which checks everything itself.)

#include "WexBase/Data.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace WexBase::detail {

// Why the input must not reach libplist, or nullopt when it may.
std::optional<std::string> xmlPropertyListHazard(const Data& bytes, std::size_t maximumDepth);

} // namespace WexBase::detail
