#pragma once

// Thrown when a battery-alert threshold or a dismissal delay is given a
// number that is not finite: such a number would make the record, and every
// configuration holding it, unequal to itself. The records hold those
// numbers as FiniteDouble, which throws it.

#include "WexFoundation/Records/FiniteDouble.hpp"

namespace WexFoundation {

using InvalidAlertNumberError = NonFiniteNumberError;

} // namespace WexFoundation
