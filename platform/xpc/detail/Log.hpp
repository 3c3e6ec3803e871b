#pragma once

// The layer's log lines, under the current XPCLogConfig's subsystem.

#include <string>

namespace platform::xpc::detail {

enum class LogLevel { info, error };

void log(LogLevel level, const std::string& category, const std::string& message);

} // namespace platform::xpc::detail
