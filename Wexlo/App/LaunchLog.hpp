#pragma once

// The settings application's launch log: subsystem "<vendor prefix>.Wexlo",
// category "__Launch". Every line of the entry point goes to it. Made once,
// on first use, from any thread.

#include "platform/log/Logger.hpp"

namespace Wexlo {

const platform::log::Logger& LaunchLog();

// The unified-log subsystem of the settings application's types: "<vendor prefix>.Wexlo".
const std::string& settingsAppLogSubsystem();

} // namespace Wexlo
