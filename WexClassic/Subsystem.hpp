#pragma once

#include "WexFoundation/Logging/DiskLog.hpp"

#include <string>

namespace WexClassic {

// The log subsystem of the classic framework and the classic service:
// "<vendor prefix>.Wexlo.WexClassic".
const std::string& subsystemName();

// The classic client's disk log: category "Client", 10 MB per file.
const WexFoundation::DiskLog& classicClientLog();
// The classic service's disk log (category "Server"); the power-source
// reader logs through it too.
const WexFoundation::DiskLog& classicServerLog();

} // namespace WexClassic
