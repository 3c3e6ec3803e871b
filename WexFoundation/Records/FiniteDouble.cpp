#include "WexFoundation/Records/FiniteDouble.hpp"

#include <fmt/format.h>

#include <cmath>

namespace WexFoundation {

NonFiniteNumberError::NonFiniteNumberError(double value) : Error(message(value)) {}

std::string NonFiniteNumberError::message(double value) {
    return fmt::format("Expected a finite number but found {} instead.", value);
}

FiniteDouble::FiniteDouble(double value) : value_(value) {
    if (!std::isfinite(value)) throw NonFiniteNumberError(value);
}

} // namespace WexFoundation
