#include "platform/xpc/detail/Log.hpp"

#include "platform/xpc/XPCLatchConfig.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace platform::xpc::detail {

void log(LogLevel level, const std::string& category, const std::string& message) {
    const auto line = fmt::format("[{}:{}] {}{}\n", XPCLatchConfig::current().logSubsystem, category,
                                  level == LogLevel::error ? "error: " : "", message);
    std::fputs(line.c_str(), stderr);
}

} // namespace platform::xpc::detail
