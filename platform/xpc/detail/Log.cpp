/*
 * Sends each line to a logger built from the configuration current at that moment, so a changed
 * subsystem applies from the next line.
 */
#include "platform/xpc/detail/Log.hpp"

#include "platform/xpc/XPCLogConfig.hpp"

#include "platform/log/Logger.hpp"

namespace platform::xpc::detail {

void log(LogLevel level, const std::string& category, const std::string& message) {
    const platform::log::Logger logger(XPCLogConfig::current().logSubsystem, category);
    if (level == LogLevel::error) logger.error(message);
    else logger.notice(message);
}

} // namespace platform::xpc::detail
