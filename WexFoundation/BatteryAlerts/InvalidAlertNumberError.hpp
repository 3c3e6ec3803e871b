#pragma once

// Thrown when a battery-alert threshold or a dismissal delay is given a
// number that is not finite: such a number would make the record, and every
// configuration holding it, unequal to itself.

#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"

#include <string_view>

namespace WexFoundation {

class InvalidAlertNumberError : public Error {
public:
    // field names what was set: "threshold" or "delay".
    InvalidAlertNumberError(std::string_view field, double value);

    // The number itself, or throws InvalidAlertNumberError when it is not finite.
    static double checked(std::string_view field, double value);
};

} // namespace WexFoundation
