#pragma once

// The one place where the defaults layer reports a failure it recovers from
// (a corrupt suite file moved aside, a write that could not be stored, a
// watch that could not be set up): one line on standard error, until the
// system's logger takes these lines.

#include <string_view>

namespace platform::defaults {

void reportError(std::string_view message);

} // namespace platform::defaults
