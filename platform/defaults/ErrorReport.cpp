#include "platform/defaults/ErrorReport.hpp"

#include <string>
#include <unistd.h>

namespace platform::defaults {

void reportError(std::string_view message) {
    // One write call per line, so lines of several threads do not interleave.
    std::string line = "defaults: ";
    line += message;
    line += '\n';
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace platform::defaults
