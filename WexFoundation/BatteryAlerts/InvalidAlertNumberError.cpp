#include "WexFoundation/BatteryAlerts/InvalidAlertNumberError.hpp"

#include <fmt/format.h>

#include <cmath>

namespace WexFoundation {

InvalidAlertNumberError::InvalidAlertNumberError(std::string_view field, double value)
    : Error(fmt::format("The battery alert {} must be a finite number, not {}.", field, value)) {}

double InvalidAlertNumberError::checked(std::string_view field, double value) {
    if (!std::isfinite(value)) throw InvalidAlertNumberError(field, value);
    return value;
}

} // namespace WexFoundation
