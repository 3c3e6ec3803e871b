#pragma once

// How the helper was started, from WEXLOHELPER_LAUNCH_CONTEXT: only its user
// unit (or autostart entry) sets "launchAgent"; anything else is refused at
// launch.
//
// GUARANTEES
// - readHelperLaunchContext() reads the variable and then removes it from the
//   environment, so that no program the helper starts inherits the pass. The
//   runtime calls it once and keeps the answer for the life of the process.
// - Values compare exactly, case included: "LaunchAgent" is unknown.

#include "WexFoundation/Logging/DiskLog.hpp"

#include <optional>
#include <string_view>

namespace WexloHelper {

enum class HelperLaunchContext { unknown, launchServices, launchAgent };

// "unknown", "launchServices", "launchAgent".
std::string_view rawValue(HelperLaunchContext context);
std::optional<HelperLaunchContext> launchContextFromRawValue(std::string_view raw);

// The context of this process, logged through `log` ("Launched with context
// launchAgent", or a warning when the variable is missing, an assertion line
// when its value is unknown); the variable is gone afterwards.
HelperLaunchContext readHelperLaunchContext(const WexFoundation::DiskLog& log);

} // namespace WexloHelper
