/*
 * Gives the service's classes their loggers, all under one shared subsystem name; callers choose
 * only the category.
 */
#include "services/system-assist/SystemAssistLog.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <optional>

namespace SystemAssist {

const std::string& systemAssistLogSubsystem() {
    // Built on the first call and kept; the language runs this initialization once even if several
    // threads arrive together.
    static const std::string subsystem = WexBase::BuildIdentity::identifier("Wexlo.SystemAssist");
    return subsystem;
}

WexFoundation::DiskLog makeSystemAssistDiskLog(std::string category) {
    return WexFoundation::DiskLog(
        systemAssistLogSubsystem(), std::move(category), std::nullopt,
        [](std::string text) { return std::optional<std::string>(std::move(text)); }, 10, false);
}

platform::log::Logger makeSystemAssistLogger(std::string category) {
    return platform::log::Logger(systemAssistLogSubsystem(), std::move(category));
}

} // namespace SystemAssist
