#include "platform/defaults/ErrorReport.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/log/Logger.hpp"

namespace platform::defaults {

void reportError(std::string_view message) {
    // Never destroyed: the shared watcher's thread reports too, and may still
    // do so while the process runs its exit handlers.
    static const auto* const logger =
        new platform::log::Logger(WexBase::BuildIdentity::identifier("WexFoundation"), "Defaults");
    logger->error(message);
}

} // namespace platform::defaults
