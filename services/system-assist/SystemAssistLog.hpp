#pragma once

// The service's loggers: subsystem vendor prefix + ".Wexlo.SystemAssist".
// Disk loggers write <category>.log without a prefix, with a filter that
// passes the text unchanged, at most 10 MB per file and whole-second times.

#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/log/Logger.hpp"

#include <string>

namespace SystemAssist {

const std::string& systemAssistLogSubsystem();
WexFoundation::DiskLog makeSystemAssistDiskLog(std::string category);
// A unified-log handle of the subsystem.
platform::log::Logger makeSystemAssistLogger(std::string category);

} // namespace SystemAssist
