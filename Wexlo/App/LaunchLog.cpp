/*
 * Keeps the logger and its subsystem text in function-local statics, so a caller running during
 * static initialisation still gets finished objects.
 */
#include "Wexlo/App/LaunchLog.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace Wexlo {

const std::string& settingsAppLogSubsystem() {
    static const std::string subsystem = WexBase::BuildIdentity::vendorPrefix() + ".Wexlo";
    return subsystem;
}

const platform::log::Logger& LaunchLog() {
    static const platform::log::Logger log(settingsAppLogSubsystem(), "__Launch");
    return log;
}

} // namespace Wexlo
