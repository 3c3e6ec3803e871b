#pragma once

// The framework's disk logger, DiskLog::audio(): subsystem "<vendor>.Wexlo.WexAudio",
// category "Audio", no prefix, lines unchanged, 10 MB cap, whole seconds.
// The framework's types derive prefixed loggers from it.

#include "WexFoundation/Logging/DiskLog.hpp"

namespace WexAudio::DiskLog {

const WexFoundation::DiskLog& audio();

} // namespace WexAudio::DiskLog
