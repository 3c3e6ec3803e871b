#pragma once

// The one place where the defaults layer reports a failure it recovers from
// (a corrupt suite file moved aside, a write that could not be stored, a
// watch that could not be set up): one error line in the system log,
// category "Defaults".

#include <string_view>

namespace platform::defaults {

void reportError(std::string_view message);

} // namespace platform::defaults
