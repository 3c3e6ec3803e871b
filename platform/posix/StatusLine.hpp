#pragma once

// A status line of a program on standard error: "<program>: <line>\n".
//
// GUARANTEES
// - The line is written whole, in one write where the pipe allows, under a
//   process-wide lock, so that the status lines and log lines of other
//   threads never cut into it.
// - A failed write (standard error closed) is dropped silently.

#include <string_view>

namespace platform::posix {

void writeStatusLine(std::string_view program, std::string_view line);

} // namespace platform::posix
